/*
 * Prepares the files that runtime checks look at: records in the machine-wide store and shipped
 * runtime copies. Both go through one helper that creates missing directories and appends, so
 * records of several products for the same component gather in a single key file.
 */
#include "kelto/air/AirRuntimeFiles.h"

#include "kelto/air/AirInstaller.h"
#include "platform/RegistryStore.h"
#include "platform/WindowsInstaller.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Vantor::test {

namespace {

// Adds to an existing file instead of replacing it. A failed write throws, so a test does not go
// on with half a setup.
void append(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file.string(), std::ios::binary | std::ios::app);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

void registerRuntimeComponent(const std::string& productCode, const fs::path& file)
{
    const std::string component = AirInstaller::Codes::builtIn().runtimeComponent;
    // The component chooses the key file, and the product becomes the value's name inside it.
    append(platform::machineKeyFile(platform::componentKeyPath(component)),
           platform::packedInstallerCode(productCode) + " = string:" + file.string() + "\n");
}

fs::path shipRuntime(const fs::path& gameDirectory, const std::string& version, bool withResource)
{
    const fs::path directory = gameDirectory / ".runtime" / version;
    const fs::path library = directory / "Adobe AIR.dll";
    append(library, "AIR " + version);
    if (withResource)
        append(directory / "Resources" / "Webkit.dll", "WebKit");
    return library;
}

} // namespace Vantor::test
