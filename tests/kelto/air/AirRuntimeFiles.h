#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Vantor::test {

// What a game installation and a machine hold of the AIR runtime, written
// the way their installers write it.

// Records in the machine-wide store (VANTOR_REGISTRY_DIR) that the product
// installed the runtime's component at the file, as the Windows Installer
// keeps it.
void registerRuntimeComponent(const std::string& productCode, const boost::filesystem::path& file);

// Ships the runtime copy of the version ("2.0", "1.5") in the game
// directory: its library and, unless left out, its one required resource.
// Returns the library.
boost::filesystem::path shipRuntime(const boost::filesystem::path& gameDirectory, const std::string& version,
                                    bool withResource = true);

} // namespace Vantor::test
