/*
 * Ignores the arguments main() received and splits the process's wide command line afresh, turning
 * each piece into UTF-8.
 */
#include "platform/ProgramArguments.h"

#include "platform/WideText_win32.h"

#include <shellapi.h>

namespace Vantor::platform {

std::vector<std::string> utf8ProgramArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // A failed split gives an empty list, without even the program's name.
    if (wide == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(detail::narrow(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace Vantor::platform
