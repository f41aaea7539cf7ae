// A second program for the tests of the platform services, built from the
// platform library alone so that it runs wherever that library does. It does
// one thing and ends:
//   vantor_platform_probe hold-lock <name> <ready file>  takes the
//       single-instance lock (exit 3 when refused), writes the ready file,
//       then waits until it is killed.
//   vantor_platform_probe args <out file> <arguments...>  writes its
//       arguments, one a line, in UTF-8.
//   vantor_platform_probe exit <code>  exits with that code.
//   vantor_platform_probe locale <out file>  writes the user's locale name,
//       or nothing when the system names none.
//   vantor_platform_probe executable <out file>  writes its own path as the
//       system knows it.
// Paths are UTF-8.
#include "platform/ExecutablePath.h"
#include "platform/PathEncoding.h"
#include "platform/SingleInstanceLock.h"
#include "platform/UserLocale.h"
#include "platform/ProgramArguments.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::platform;

namespace {

std::filesystem::path utf8Path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const std::wstring& wide)
{
    const std::u8string text = std::filesystem::path(wide).u8string();
    return std::string(text.begin(), text.end());
}

// Written aside and renamed into place, so that a reader polling for the
// file never sees half of it.
bool writeFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path target = utf8Path(path);
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    return !error;
}

int holdLock(const std::string& name, const std::string& readyFile)
{
    const auto lock = SingleInstanceLock::tryAcquire(name);
    if (!lock)
        return 3;
    if (!writeFile(readyFile, "held\n"))
        return 1;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int writeArguments(const std::string& outFile, const std::vector<std::string>& arguments)
{
    std::string lines;
    for (const std::string& argument : arguments)
        lines += argument + "\n";
    return writeFile(outFile, lines) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    initialisePathEncoding();
    const std::vector<std::string> arguments = Vantor::platform::utf8ProgramArguments(argc, argv);
    const std::string command = arguments.size() > 1 ? arguments[1] : "";
    if (command == "hold-lock" && arguments.size() == 4)
        return holdLock(arguments[2], arguments[3]);
    if (command == "args" && arguments.size() >= 3)
        return writeArguments(arguments[2], std::vector<std::string>(arguments.begin() + 3, arguments.end()));
    if (command == "exit" && arguments.size() == 3)
        return std::atoi(arguments[2].c_str());
    if (command == "locale" && arguments.size() == 3)
        return writeFile(arguments[2], utf8Text(userLocaleName().value_or(L""))) ? 0 : 1;
    if (command == "executable" && arguments.size() == 3)
        return writeFile(arguments[2], utf8Text(currentExecutablePath().wstring())) ? 0 : 1;
    std::cerr << "usage: vantor_platform_probe hold-lock <name> <ready file> | args <out file> <arguments...> | "
                 "exit <code> | locale <out file> | executable <out file>"
              << std::endl;
    return 2;
}
