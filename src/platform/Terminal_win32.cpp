#include "platform/Terminal.h"

#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace Vantor::platform {

bool standardOutputIsTerminal()
{
    // GetConsoleMode answers for a console only; _isatty would also take the
    // NUL device, a character device too, for a terminal.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode))
        return false;
    // The console reads escape sequences once its virtual terminal
    // processing is on (Windows 10 and later); an older one would print
    // them, so it gets whole lines like a pipe.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
        return true;
    return ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace Vantor::platform
