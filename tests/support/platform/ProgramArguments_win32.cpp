#include "support/platform/ProgramArguments.h"

#include "support/platform/WideText.h"

#include <windows.h>
#include <shellapi.h>

namespace Vantor::test {

// Split by the same rules as the C runtime's main() arguments.
std::vector<std::string> utf8ProgramArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrowed(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace Vantor::test
