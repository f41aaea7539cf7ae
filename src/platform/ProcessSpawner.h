#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::platform {

enum class SpawnMode {
    Wait,   // returns when the program has ended
    NoWait, // returns once the program runs
};

struct SpawnResult {
    // Wait: the program's exit code. On POSIX a program ended by a signal
    // gives 128 + the signal number, as shells report it.
    // NoWait: the new process's identifier.
    // Either mode: -1 when the program could not be started (or, waiting,
    // when its end could not be learnt).
    int32_t value = -1;
    // The C library's error number when value is -1 because of a failure,
    // else 0.
    int error = 0;
};

// Starts a program with a real argument vector (no shell in between):
// commandLine[0] names the program and is also its argv[0]; the rest are its
// arguments, UTF-8 (converted to UTF-16 on Windows, where they are quoted so
// the program splits them back as given). A name without a directory part is
// searched through PATH (on Windows the C runtime looks in the current
// directory first).
//
// POSIX: the program inherits no descriptors above 2, starts with every
// signal at its default action and none blocked, and a NoWait child is
// reaped in the background, so it never lingers as a zombie.
SpawnResult spawnProcess(const std::vector<std::string>& commandLine, SpawnMode mode);

} // namespace Vantor::platform
