#pragma once

#include "platform/WindowsInstaller.h"

#include <boost/filesystem/path.hpp>

#include <memory>
#include <string>

namespace Vantor {

// Chooses between the game's two executables. The game runs on the AIR
// runtime; its installation ships a copy of each runtime version
// (".runtime/2.0/", ".runtime/1.5/" below the game directory, the working
// directory) and a modified executable that runs on such a copy, which the
// Windows Installer must know as the runtime component of the game's own
// product. useModifiedExecutable() picks the version the system's runtime
// allows (or a marker file forces), checks the shipped copy and registers
// it when needed; on any failure the default executable is used. It runs
// once per run, on Core's thread, before the first launch.
class AirInstaller {
public:
    // The buffer, in characters, that receives a component's path.
    static constexpr size_t kPathBufferCharacters = 512;

    // The Windows Installer codes the check works with, braced.
    struct Codes {
        std::string runtimeProducts[2]; // AIR 2.0, AIR 1.5
        std::string runtimeComponent;   // the runtime's library, one for both versions
        std::string gameProduct;        // the game, under which a shipped copy is registered

        // The codes the program was built with.
        static Codes builtIn();
    };

    explicit AirInstaller(platform::WindowsInstaller& installer = platform::WindowsInstaller::system(),
                          Codes codes = Codes::builtIn());

    // True when GAME_EXECUTABLE_MOD is to be started instead of
    // GAME_EXECUTABLE_DEFAULT.
    bool useModifiedExecutable();

    // The component's path for the product; the path only when the
    // component is installed on this computer.
    platform::ComponentPath componentPath(const std::string& productCode, const std::string& componentCode);

    // Opens a machine key for reading and writing, trying the caller's
    // registry view, then the 64-bit and the 32-bit one. The last result:
    // 0 with the key, or the system's error code.
    long openRegistryKey(const std::string& subKey, std::unique_ptr<platform::WritableRegistryKey>& key);

private:
    int detectInstalledVersion();
    int versionForcedByMarkers(int detected, int chosen);
    bool checkVersion(int version);
    bool registerBinary(const boost::filesystem::path& binary);

    platform::WindowsInstaller& installer_;
    Codes codes_;
};

} // namespace Vantor
