#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// What the stand-in launcher recorded about one start.
struct LauncherStart {
    std::string workingDirectory;
    std::vector<std::string> arguments;
};

// A sandboxed machine store and game directory for the web starter: the
// store is redirected into the sandbox, the game's directory holds the
// stand-in launcher as "Vantor" and "bin/Vantor", and the stand-in records
// its starts in the sandbox. Children started meanwhile inherit all of it.
class StarterInstallation {
public:
    StarterInstallation();

    // The game's key file; "{GAME}" in the text stands for the game's directory.
    void writeKey(const std::string& lines) const;
    void install() const; // a correct installation of the stand-in
    const boost::filesystem::path& gameDirectory() const { return game_; }

    // The starts recorded so far.
    std::vector<LauncherStart> starts() const;
    // Waits (generously) until there are at least `count` recorded starts.
    std::vector<LauncherStart> waitForStarts(size_t count) const;

    TestSandbox sandbox;

private:
    ScopedEnvironment environment_;
    boost::filesystem::path game_;
    boost::filesystem::path records_;
};

} // namespace Vantor::test
