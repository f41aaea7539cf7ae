#include "platform/WindowsInstaller.h"

#include "platform/DurableReplace.h"
#include "platform/RegistryStore.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vantor::platform {

namespace {

// A key file is a handful of lines; anything far bigger is not one.
const off_t MAXIMUM_KEY_FILE_SIZE = 1 << 20;

// 0 when the file can be a key of the store, else why not.
int keyFileStatus(const std::string& file)
{
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return ENOENT;
    return status.st_size > MAXIMUM_KEY_FILE_SIZE ? EFBIG : 0;
}

int readLines(const std::string& file, std::vector<std::string>& lines)
{
    if (const int error = keyFileStatus(file))
        return error;
    std::ifstream input(file, std::ios::binary);
    if (!input)
        return EIO;
    for (std::string line; std::getline(input, line);)
        lines.push_back(line);
    return input.bad() ? EIO : 0;
}

// The name of the value a line of the store sets, read the way the store
// reads it; nothing for a blank line, a comment or a line without "=".
std::optional<std::string> valueName(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string content = boost::algorithm::trim_copy_if(line, boost::algorithm::is_any_of(" \t"));
    const size_t equals = line.find('=');
    if (content.empty() || content[0] == '#' || content[0] == ';' || equals == std::string::npos)
        return std::nullopt;
    return boost::algorithm::trim_copy_if(line.substr(0, equals), boost::algorithm::is_any_of(" \t"));
}

bool holdsLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The store is UTF-8 and wide text here is UTF-32; nothing for a unit that
// is no character.
std::optional<std::string> utf8(const std::wstring& text)
{
    std::string bytes;
    for (const wchar_t unit : text) {
        const auto c = static_cast<uint32_t>(unit);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

// Every value set rewrites the whole key file in one durable replacement,
// so a reader sees the key either before or after it, and nothing is left
// to flush.
class StoreKey : public WritableRegistryKey {
public:
    explicit StoreKey(std::string file) : file_(std::move(file)) {}

    long setString(const std::string& name, const std::wstring& text) override
    {
        if (closed_)
            return EBADF;
        const auto bytes = utf8(text);
        if (!bytes || name.empty() || holdsLineBreak(name) || holdsLineBreak(*bytes)
            || name.find('=') != std::string::npos || valueName(name + "=") != name)
            return EINVAL;
        std::vector<std::string> lines;
        if (const int error = readLines(file_, lines))
            return error;
        std::string content;
        for (const std::string& line : lines) {
            const auto existing = valueName(line);
            if (!existing || !boost::algorithm::iequals(*existing, name))
                content += line + "\n";
        }
        content += name + " = string:" + *bytes + "\n";
        boost::system::error_code error;
        replaceFileDurably(file_, content, error);
        return error.value();
    }

    long flush() override { return closed_ ? EBADF : 0; }

    long close() override
    {
        if (closed_)
            return EBADF;
        closed_ = true;
        return 0;
    }

private:
    std::string file_;
    bool closed_ = false;
};

} // namespace

ComponentPath WindowsInstaller::componentPath(const std::string& productCode, const std::string& componentCode,
                                              size_t bufferCharacters)
{
    ComponentPath answer;
    const std::string product = packedInstallerCode(productCode);
    const std::string keyPath = componentKeyPath(componentCode);
    if (product.empty() || keyPath.empty()) {
        answer.state = INSTALL_STATE_INVALID_ARGUMENT;
        return answer;
    }
    const auto key = RegistryKey::openMachineKey(keyPath);
    const auto value = key ? key->value(product) : std::nullopt;
    if (!value || !value->isString())
        return answer;
    const boost::filesystem::path path(value->text);
    // Windows records absolute paths only.
    if (!path.is_absolute())
        return answer;
    if (value->text.size() >= bufferCharacters) {
        answer.state = INSTALL_STATE_MORE_DATA;
        return answer;
    }
    boost::system::error_code error;
    answer.state = boost::filesystem::exists(path, error) ? INSTALL_STATE_LOCAL : INSTALL_STATE_ABSENT;
    answer.path = path;
    return answer;
}

long WindowsInstaller::openMachineKey(const std::string& path, RegistryView, std::unique_ptr<WritableRegistryKey>& key)
{
    key.reset();
    const std::string file = machineKeyFile(path);
    if (file.empty())
        return EINVAL;
    if (const int error = keyFileStatus(file))
        return error;
    // The file is rewritten through its directory.
    const std::string directory = file.substr(0, file.rfind('/'));
    if (::access(file.c_str(), R_OK | W_OK) != 0 || ::access(directory.c_str(), W_OK) != 0)
        return errno;
    key = std::make_unique<StoreKey>(file);
    return 0;
}

} // namespace Vantor::platform
