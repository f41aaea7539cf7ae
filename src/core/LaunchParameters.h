#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {

// The program's start arguments, copied by value into the user-interface
// thread. On POSIX the entry point keeps the argument vector itself, so that
// every token reaches the command line exactly as typed.
struct LaunchParameters {
    // How the program was entered (the values are the ones always used).
    enum CallType : int32_t {
        CALL_CONSOLE = 0,
        CALL_ENTRY_POINT = 1,
    };

    CallType callType = CALL_ENTRY_POINT;
    // The arguments, without the program name, UTF-8.
    std::vector<std::string> arguments;
    int32_t showCommand = 0;
};

} // namespace Vantor
