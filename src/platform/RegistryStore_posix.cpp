/*
 * Loads a key's text file into a map once and answers lookups from it, so a later change to the
 * file does not reach an open key. openMachineKey() turns the path into a file name through
 * machineKeyFile() and keyFileName(), checks that file, then hands each value to parseValue() and
 * the finished map to a FileRegistryKey. The environment is read again on each call, so a changed
 * directory counts for the next key opened.
 */
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace Vantor::platform {

namespace {

const char DEFAULT_DIRECTORY[] = "/etc/vantor/registry";
// A key file is a handful of lines; anything far bigger is not one.
const off_t MAXIMUM_KEY_FILE_SIZE = 1 << 20;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "A\\B\\C" -> "A/B/C.conf"; nothing for a part that could leave the store's
// directory or name no file ("", ".", "..", one holding "/").
std::optional<std::string> keyFileName(const std::string& path)
{
    // "SOFTWARE\\Kelto" gives the parts "SOFTWARE" and "Kelto" and so "SOFTWARE/Kelto.conf". A
    // leading, trailing or doubled backslash makes an empty part, which rejects the whole path, as
    // does an empty path.
    std::string name;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos
            || part.find('\0') != std::string::npos)
            return std::nullopt;
        name += (name.empty() ? "" : "/") + part;
        if (end == std::string::npos)
            return name + ".conf";
        start = end + 1;
    }
}

std::optional<uint32_t> parseNumber(const std::string& text)
{
    // A bare "0x" is too short to count as hexadecimal; read as decimal it stops at the "x" and is
    // refused below.
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hexadecimal ? 2 : 0);
    const char* last = text.data() + text.size();
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(first, last, number, hexadecimal ? 16 : 10);
    // The whole text must be used up: "42 MB" stops early, "-1" has no digit to start with, and
    // 4294967296 overflows; each gives nothing.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return number;
}

RegistryValue parseValue(const std::string& typed)
{
    // Starts as OTHER and stays so for a missing colon, an unknown type word or a bad number.
    RegistryValue value;
    // Only the first colon separates, so " string:C:/x" has the type "string" and the text "C:/x".
    const size_t colon = typed.find(':');
    if (colon == std::string::npos)
        return value;
    const std::string type = lowerCase(trimmed(typed.substr(0, colon)));
    // The text is kept to the letter: a directory may end with a blank.
    const std::string rest = typed.substr(colon + 1);
    if (type == "string" || type == "expandable") {
        value.type = type == "string" ? RegistryValue::Type::STRING : RegistryValue::Type::EXPANDABLE_STRING;
        value.text = rest;
    } else if (type == "number") {
        if (const auto number = parseNumber(trimmed(rest))) {
            value.type = RegistryValue::Type::NUMBER;
            value.number = *number;
        }
    }
    return value;
}

class FileRegistryKey : public RegistryKey {
public:
    explicit FileRegistryKey(std::map<std::string, RegistryValue> values) : values_(std::move(values)) {}

    std::optional<RegistryValue> value(const std::string& name) const override
    {
        // Must fold case the same way as openMachineKey() does when it fills the map, or names
        // would no longer match.
        const auto found = values_.find(lowerCase(name));
        if (found == values_.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, RegistryValue> values_; // by lower-case name
};

} // namespace

std::string machineRegistryDirectory()
{
    const char* configured = std::getenv("VANTOR_REGISTRY_DIR");
    // A relative path is passed over, since its meaning would change with the working directory.
    if (configured != nullptr && configured[0] == '/')
        return configured;
    return DEFAULT_DIRECTORY;
}

std::string machineKeyFile(const std::string& path)
{
    const auto fileName = keyFileName(path);
    return fileName ? machineRegistryDirectory() + "/" + *fileName : std::string();
}

std::unique_ptr<RegistryKey> RegistryKey::openMachineKey(const std::string& path)
{
    const std::string file = machineKeyFile(path);
    if (file.empty())
        return nullptr;
    struct stat status{};
    // Checked before opening, because opening a named pipe could block; stat() follows links, so a
    // link to a regular file is accepted.
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > MAXIMUM_KEY_FILE_SIZE)
        return nullptr;
    std::ifstream input(file, std::ios::binary);
    if (!input)
        return nullptr;

    std::map<std::string, RegistryValue> values;
    std::string line;
    while (std::getline(input, line)) {
        // getline() leaves the "\r" of a CRLF line ending, which would otherwise become part of a
        // string value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#' || content[0] == ';')
            continue;
        // Splits the untrimmed line, as the trimmed copy would lose a string's trailing blanks.
        // The first "=" counts, so a value may hold others.
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = trimmed(line.substr(0, equals));
        if (name.empty())
            continue;
        values[lowerCase(name)] = parseValue(line.substr(equals + 1));
    }
    // A read error midway drops the whole key, so that a caller never takes half a file for all of
    // it.
    if (input.bad())
        return nullptr;
    return std::make_unique<FileRegistryKey>(std::move(values));
}

} // namespace Vantor::platform
