/*
 * Splits the process's own wide command line, skips the program name and converts the remaining
 * arguments to UTF-8 in order. If the split fails, the list is empty.
 */
#include "ProgramArguments.h"

#include <windows.h>

#include <shellapi.h>

namespace KeltoStarter {

namespace {

// A lone surrogate, which no UTF-8 text can hold, becomes U+FFFD.
std::string utf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length of -1 makes size count the closing zero: "ab" gives 3, an empty text 1, a failure
    // 0.
    if (size <= 1)
        return std::string();
    std::string converted(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.resize(static_cast<size_t>(size - 1));
    return converted;
}

} // namespace

std::vector<std::string> programArguments(int, char**)
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> converted;
    if (arguments == nullptr)
        return converted;
    for (int i = 1; i < count; ++i)
        converted.push_back(utf8(arguments[i]));
    ::LocalFree(arguments);
    return converted;
}

} // namespace KeltoStarter
