#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {

// The program's start arguments, copied by value into the user-interface
// thread. On POSIX the entry point keeps the argument vector itself, so that
// every token reaches the command line exactly as typed.
struct LaunchParameters {
    // 1: the entry point's form; 0: the console form.
    int32_t callType = 1;
    // The arguments, without the program name, UTF-8.
    std::vector<std::string> arguments;
    int32_t showCommand = 0;
};

} // namespace Vantor
