/*
 * Decides whether the modified executable can be used, going from detection to registration.
 * useModifiedExecutable() finds the system's runtime and lets marker files adjust the choice;
 * checkVersion() then makes sure that the shipped copy is complete and that the Windows Installer
 * leads from the game's product to it, and registerBinary() writes that path only when it does
 * not. Questions about installed components go through componentPath(), so "local" means the same
 * at each step. The relative paths need the game directory as working directory.
 */
#include "kelto/air/AirInstaller.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"

#include <vantor/BuildSettings.h>

#include <boost/filesystem/operations.hpp>

#include <ctime>
#include <exception>
#include <optional>
#include <vector>

namespace fs = boost::filesystem;

namespace Vantor {

namespace {

struct AirVersion {
    const wchar_t* name;
    int tenths;            // the version number times ten; 0 for none
    const char* directory; // of the shipped copy, below RUNTIME_DIRECTORY
    const char* marker;    // the file whose presence may force this version
};

// Indexes into VERSIONS; the order is the order of detection.
constexpr int AIR_2_0 = 0;
constexpr int AIR_1_5 = 1;
constexpr int AIR_UNDEFINED = 2;

// The last row lets a failed detection be used as an index like any other: its 0 tenths make both
// real versions count as newer, so no marker applies.
const AirVersion VERSIONS[] = {
    {L"Air 2.0", 20, "2.0", "useNewAir"},
    {L"Air 1.5", 15, "1.5", "useOldAir"},
    {L"undefined", 0, "", ""},
};

// Newest first, so a computer with both runtimes counts as 2.0. AIR_UNDEFINED must stay out of
// this list: runtimeProducts has two entries, and index 2 would read past them.
const int KNOWN_VERSIONS[] = {AIR_2_0, AIR_1_5};

const char RUNTIME_DIRECTORY[] = ".runtime";
const char RUNTIME_LIBRARY[] = "Adobe AIR.dll";

// What a shipped copy needs besides its library, relative to its directory.
std::vector<fs::path> requiredResources()
{
    return {fs::path("Resources") / "Webkit.dll"};
}

// Relative to the game directory, with the platform's separators.
fs::path runtimeDirectory(int version)
{
    return fs::path(RUNTIME_DIRECTORY) / VERSIONS[version].directory;
}

// Compares the files themselves, not the spelling of their paths, so letter case makes no
// difference. A missing file or a failed query counts as different instead of throwing.
bool sameFile(const fs::path& first, const fs::path& second)
{
    boost::system::error_code error;
    return fs::equivalent(first, second, error) && !error;
}

} // namespace

AirInstaller::Codes AirInstaller::Codes::builtIn()
{
    // The product codes must stand in the order of the AIR_ indexes, because runtimeProducts is
    // read with them.
    return {{VANTOR_AIR_2_0_PRODUCT_CODE, VANTOR_AIR_1_5_PRODUCT_CODE}, VANTOR_AIR_COMPONENT_CODE,
            VANTOR_GAME_PRODUCT_CODE};
}

// Only a reference to the installer is kept, so it must outlive this object.
AirInstaller::AirInstaller(platform::WindowsInstaller& installer, Codes codes)
    : installer_(installer), codes_(std::move(codes))
{
}

bool AirInstaller::useModifiedExecutable()
{
    LOG_ERROR(L"Checking Adobe AIR Installation...............");
    try {
        const fs::path modified(VantorConfiguration::getInstance()->getProperty(L"GAME_EXECUTABLE_MOD"));
        // Without the modified executable no runtime matters, and leaving here also keeps the
        // registry untouched.
        if (!fs::is_regular_file(modified)) {
            LOG_WARN(L"Custom Exe is not present on disk : %s", modified.wstring());
            return false;
        }
        const int detected = detectInstalledVersion();
        int chosen = detected;
        // The detected version stays apart from the chosen one: markers are measured against what
        // the system has, not against this default. With nothing detected, 2.0 is tried and
        // neither marker can change that.
        if (detected == AIR_UNDEFINED) {
            LOG_INFO(L"System Air Version can't be detected.");
            LOG_INFO(L"Defaulting to 2.0");
            chosen = AIR_2_0;
        } else {
            LOG_INFO(L"System Air version installed: %s", VERSIONS[detected].name);
        }
        chosen = versionForcedByMarkers(detected, chosen);
        if (checkVersion(chosen))
            return true;
        LOG_ERROR(L"Version %s can't be used. Default binary will be used", VERSIONS[chosen].name);
    } catch (const std::exception& exception) {
        // The filesystem calls made without an error_code throw, for example when a marker
        // disappears between exists() and last_write_time(). Such a failure ends as a plain false.
        LOG_ERROR(L"Exception : %s", utf8ToWide(exception.what()));
    } catch (...) {
        LOG_ERROR(L"Unknown Exception");
    }
    return false;
}

int AirInstaller::detectInstalledVersion()
{
    for (const int version : KNOWN_VERSIONS) {
        if (componentPath(codes_.runtimeProducts[version], codes_.runtimeComponent).isLocal())
            return version;
    }
    return AIR_UNDEFINED;
}

// A marker may force a version no newer than the system's runtime (none
// when nothing was detected); the newest marker wins, the lower index on
// equal times.
int AirInstaller::versionForcedByMarkers(int detected, int chosen)
{
    std::optional<std::time_t> newest;
    for (const int version : KNOWN_VERSIONS) {
        // With 1.5 detected, 20 > 15 rules out useNewAir while useOldAir passes. With 2.0 detected
        // both pass, and useOldAir wins only if it was written later than useNewAir.
        if (VERSIONS[version].tenths > VERSIONS[detected].tenths)
            continue;
        const fs::path marker(VERSIONS[version].marker);
        if (!fs::exists(marker))
            continue;
        const std::time_t modified = fs::last_write_time(marker);
        if (!newest || modified > *newest) {
            LOG_INFO(L"%s forced by file", VERSIONS[version].name);
            chosen = version;
            newest = modified;
        }
    }
    return chosen;
}

// The system's own installation is looked up for the log alone; the result depends on the shipped
// copy and its registration. The files are checked before the registry, so an incomplete copy is
// not registered.
bool AirInstaller::checkVersion(int version)
{
    const AirVersion& air = VERSIONS[version];
    LOG_INFO(L"Checking %s", air.name);
    const platform::ComponentPath system = componentPath(codes_.runtimeProducts[version], codes_.runtimeComponent);
    if (system.isLocal())
        LOG_INFO(L"  %s installation seems to be OK : %s", air.name, system.path.wstring());
    else
        LOG_INFO(L"  Component path not found for version : %s. Trying to install", air.name);

    // Made absolute because this path may be written to the registry, where a relative one would
    // depend on the reader's working directory.
    const fs::path directory = fs::current_path() / runtimeDirectory(version);
    const fs::path binary = directory / RUNTIME_LIBRARY;
    if (!fs::exists(binary)) {
        LOG_ERROR(L"  Kelto Binary not found from relative path : %s", binary.wstring());
        return false;
    }
    for (const fs::path& resource : requiredResources()) {
        if (!fs::exists(directory / resource)) {
            LOG_ERROR(L"  Resource %s not present. Avoiding this version", resource.wstring());
            return false;
        }
    }

    const platform::ComponentPath registered = componentPath(codes_.gameProduct, codes_.runtimeComponent);
    // Once an earlier run has registered this copy, the check ends here without opening the
    // registry for writing. An entry that leads to another file, such as the other version's copy
    // after a marker changed the choice, is overwritten below.
    if (registered.isLocal()) {
        if (sameFile(registered.path, binary)) {
            LOG_INFO(L"  Kelto Binary path is ok, binary file present. Everything's fine.");
            return true;
        }
        LOG_INFO(L"  Path to binary in registry is not what we're looking for : %s", registered.path.wstring());
    }
    return registerBinary(binary);
}

// Writes the shipped library's full path where the Windows Installer keeps
// the runtime component's path for the game's product, then asks again.
bool AirInstaller::registerBinary(const fs::path& binary)
{
    LOG_INFO(L"  Kelto Binary not in registry, or inexistant or invalid path. Trying to install...");
    std::unique_ptr<platform::WritableRegistryKey> key;
    const long opened = openRegistryKey(platform::componentKeyPath(codes_.runtimeComponent), key);
    // A success code without a key is refused as well, since the key is used below without another
    // test.
    if (opened != 0 || key == nullptr) {
        LOG_ERROR(L"  Registry not opened : % li. Air not installed ?", opened);
        return false;
    }
    // The result is examined only after flush() and close(), so the key is closed even when the
    // write failed. Failures of those two are merely logged, because the query below decides.
    const long written = key->setString(platform::packedInstallerCode(codes_.gameProduct), binary.wstring());
    if (const long flushed = key->flush(); flushed != 0)
        LOG_ERROR(L"  Unable to flush registry modifications : %li", flushed);
    if (key->close() != 0)
        LOG_INFO(L"  Error while closing Registry. Installation may be corrupted. Checking...");
    if (written != 0) {
        LOG_ERROR(L"Unable to install Kelto binary in registry (%li)", written);
        return false;
    }

    LOG_INFO(L"  Kelto Binary installed in registry. Checking path...");
    // Asks the same question as checkVersion(), so success means that the Windows Installer itself
    // now leads to this file, not just that a value was written.
    const platform::ComponentPath registered = componentPath(codes_.gameProduct, codes_.runtimeComponent);
    if (!registered.isLocal()) {
        LOG_ERROR(L"  Kelto Binary still not installed (%li)", registered.state);
        return false;
    }
    if (!sameFile(registered.path, binary)) {
        LOG_ERROR(L"Path to binary in registry is not what we're looking for : %s", registered.path.wstring());
        return false;
    }
    LOG_INFO(L"  Kelto Binary path is now ok, binary file present. Everything's fine.");
    return true;
}

platform::ComponentPath AirInstaller::componentPath(const std::string& productCode, const std::string& componentCode)
{
    platform::ComponentPath answer = installer_.componentPath(productCode, componentCode, kPathBufferCharacters);
    // The path is cleared for any state but local, so a caller can't mistake it for a usable file.
    // The state is kept for registerBinary() to log.
    if (!answer.isLocal())
        answer.path.clear();
    return answer;
}

long AirInstaller::openRegistryKey(const std::string& subKey, std::unique_ptr<platform::WritableRegistryKey>& key)
{
    // The default view follows the bitness of the process. On 64-bit Windows a subkey may exist in
    // one view and not in the other, hence the two explicit attempts after it.
    long result = installer_.openMachineKey(subKey, platform::RegistryView::DEFAULT, key);
    if (result == 0)
        return result;
    LOG_ERROR(L"Unable to open Registry : % li. Trying with 64_64 flag", result);
    result = installer_.openMachineKey(subKey, platform::RegistryView::VIEW_64, key);
    if (result == 0)
        return result;
    LOG_ERROR(L"Still unable to open Registry. Trying with 64_32 flag");
    result = installer_.openMachineKey(subKey, platform::RegistryView::VIEW_32, key);
    if (result != 0)
        LOG_ERROR(L"Definitely unable to open Registry : % li.", result);
    return result;
}

} // namespace Vantor
