#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Vantor::platform {

// One value of the machine-wide store, typed the way the Windows registry
// types its values, so a reader can tell a text from a number.
struct RegistryValue {
    enum class Type {
        STRING,            // text
        EXPANDABLE_STRING, // text that may name variables; kept as stored
        NUMBER,            // 32-bit unsigned number
        OTHER,             // anything else (binary data, a malformed entry)
    };
    Type type = Type::OTHER;
    std::string text;    // UTF-8; the two string types only
    uint32_t number = 0; // NUMBER only

    bool isString() const { return type == Type::STRING || type == Type::EXPANDABLE_STRING; }
};

// A key of the machine-wide settings store that installers write and every
// user may read: the local-machine hive of the registry on Windows; on other
// systems one file per key below a system directory (see
// machineRegistryDirectory()). Read-only; closed when destroyed.
class RegistryKey {
public:
    // Key paths use backslashes between their parts, as on Windows:
    // "SOFTWARE\\Orvane Games\\Kelto". Nothing when the key does not exist
    // or cannot be read.
    static std::unique_ptr<RegistryKey> openMachineKey(const std::string& path);

    virtual ~RegistryKey() = default;

    // Nothing when the key holds no value of that name (names ignore case).
    virtual std::optional<RegistryValue> value(const std::string& name) const = 0;

protected:
    RegistryKey() = default;
};

// Where the store lives outside Windows: the directory named by the
// environment variable VANTOR_REGISTRY_DIR when it is set to an absolute
// path, otherwise "/etc/vantor/registry". The key "A\\B\\C" is the file
// "A/B/C.conf" below it, holding one value a line:
//     # comment
//     Directory = string:/opt/kelto
//     Launcher = string:Vantor
//     Profile = expandable:$HOME/.kelto
//     Build = number:42          (decimal, or hexadecimal after 0x)
// A value of another type, or a number that does not fit 32 bits, is of type
// OTHER; a line without "=" is skipped; a later line for the same name
// replaces an earlier one. Empty on Windows.
std::string machineRegistryDirectory();

// The file of the key at that path below machineRegistryDirectory(), for
// the few programs that write the store (installers); empty for a path that
// names no key file ("", ".", ".." or a "/" in a part) and on Windows.
std::string machineKeyFile(const std::string& path);

} // namespace Vantor::platform
