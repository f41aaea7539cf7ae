#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Vantor::platform {

// Install states of a component as the Windows Installer answers them.
constexpr long INSTALL_STATE_MORE_DATA = -3;       // the path did not fit the buffer
constexpr long INSTALL_STATE_INVALID_ARGUMENT = -2; // a code that is no code
constexpr long INSTALL_STATE_UNKNOWN = -1;          // not installed for that product
constexpr long INSTALL_STATE_ABSENT = 2;            // registered, but its file is gone
constexpr long INSTALL_STATE_LOCAL = 3;             // installed on this computer

// What the installer answers about one component of one product.
struct ComponentPath {
    long state = INSTALL_STATE_UNKNOWN;
    boost::filesystem::path path; // the component's file; set with ABSENT and LOCAL

    bool isLocal() const { return state == INSTALL_STATE_LOCAL; }
};

// The two views a 64-bit Windows gives of the machine hive of the registry
// (a 32-bit program normally sees parts of it redirected). The store of
// other systems has one view, the same for all three.
enum class RegistryView {
    DEFAULT, // the caller's own view
    VIEW_64, // the 64-bit view, whatever the caller is
    VIEW_32, // the 32-bit view, whatever the caller is
};

// A key of the machine-wide settings store (platform/RegistryStore.h)
// opened for reading and writing. Results are 0 on success, otherwise the
// system's error code: a Windows error code, an errno value elsewhere.
// Closed when destroyed if not before.
class WritableRegistryKey {
public:
    virtual ~WritableRegistryKey() = default;

    // Sets a text value, replacing any value of that name (names ignore
    // case). Outside Windows the value is on disk when this returns; a name
    // or text that a line of the store cannot hold (a line break, a name
    // with "=" or with blanks around it) is refused.
    virtual long setString(const std::string& name, const std::wstring& text) = 0;
    // Makes the values set so far last.
    virtual long flush() = 0;
    virtual long close() = 0;

protected:
    WritableRegistryKey() = default;
};

// The Windows Installer's records of which product installed a component
// where, and the machine keys that hold them.
//
// On Windows the questions go to the Windows Installer itself. Elsewhere the
// same records live in the machine-wide settings store, where a packager
// writes them as Windows keeps them: below the key componentKeyPath() of the
// component, one string value per product, named by the product's packed
// code and holding the component's absolute path.
//
// Codes are product or component codes in their braced form,
// "{12345678-9ABC-DEF0-1234-56789ABCDEF0}". The virtual operations let a
// test observe or interpose; the program uses system().
class WindowsInstaller {
public:
    static WindowsInstaller& system();

    WindowsInstaller() = default;
    virtual ~WindowsInstaller() = default;
    WindowsInstaller(const WindowsInstaller&) = delete;
    WindowsInstaller& operator=(const WindowsInstaller&) = delete;

    // The component's path as installed for the product; a path that needs
    // bufferCharacters or more characters (its terminating zero included)
    // gives INSTALL_STATE_MORE_DATA.
    virtual ComponentPath componentPath(const std::string& productCode, const std::string& componentCode,
                                        size_t bufferCharacters);

    // Opens an existing key of the machine hive for reading and writing in
    // the given view; never creates one. 0 with the key, or the system's
    // error code.
    virtual long openMachineKey(const std::string& path, RegistryView view, std::unique_ptr<WritableRegistryKey>& key);
};

// The packed form in which the Windows Installer writes a code into the
// registry: the 32 hexadecimal digits in upper case, those of the first
// three groups reversed and those of every later byte swapped in pairs.
// Empty for anything but a braced code.
std::string packedInstallerCode(std::string_view bracedCode);

// The machine key that holds the per-machine records of the component: the
// Windows Installer's "Components" key of the local system account's data
// (SOFTWARE\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18)
// followed by the packed code. Empty for anything but a braced code.
std::string componentKeyPath(std::string_view componentCode);

} // namespace Vantor::platform
