#include "KeltoStarter.h"

#include "KeltoStarterIdentity.h"
#include "LauncherStart.h"
#include "platform/RegistryStore.h"

#include <filesystem>
#include <optional>
#include <string_view>

using Vantor::platform::RegistryKey;

namespace KeltoStarter {

namespace {

// Lengths are counted in UTF-16 units, as the Windows control measures them,
// so a page and an installation behave alike on every system.
const size_t MAXIMUM_TOKEN_LENGTH = 63;
const size_t VALUE_BUFFER_LENGTH = 260;      // a value must leave room for its terminating zero
const size_t PATH_BUFFER_LENGTH = 520;       // "<Directory>/<Launcher>" and its terminating zero
const size_t PARAMETERS_BUFFER_LENGTH = 83;  // " -t <token>" and its terminating zero
const std::string_view PARAMETERS_PREFIX = " -t ";

// Nothing when the text is not well-formed UTF-8.
std::optional<size_t> utf16Length(std::string_view text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t following = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                                 : (lead & 0xF8) == 0xF0 ? 3 : 4;
        if (following == 4 || i + following >= text.size())
            return std::nullopt;
        uint32_t character = following == 0 ? lead : lead & (0x3Fu >> following);
        for (size_t k = 1; k <= following; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            character = character << 6 | (next & 0x3Fu);
        }
        const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (character < smallest[following] || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
            return std::nullopt;
        units += character >= 0x10000 ? 2 : 1;
        i += following + 1;
    }
    return units;
}

// One argument that the launcher's command-line parser takes as the token's
// value: no blank or quote that would split or join it there, no leading "-"
// that would make it a switch, and no control character that could end a
// line in the launcher's log.
std::optional<size_t> plainTokenLength(const char* token)
{
    if (token == nullptr)
        return std::nullopt;
    const std::string_view text(token);
    const auto length = utf16Length(text);
    if (!length || *length == 0 || *length > MAXIMUM_TOKEN_LENGTH || text.front() == '-')
        return std::nullopt;
    for (const char c : text) {
        if (c == ' ' || c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return length;
}

enum class Reading { READ, UNREADABLE, BAD_LENGTH };

// A value is readable as a string of either string type (an expandable one
// as stored) in well-formed UTF-8.
Reading readPathValue(const RegistryKey& key, const char* name, std::string& text)
{
    const auto value = key.value(name);
    if (!value || !value->isString())
        return Reading::UNREADABLE;
    const auto length = utf16Length(value->text);
    if (!length)
        return Reading::UNREADABLE;
    if (*length == 0 || *length >= VALUE_BUFFER_LENGTH)
        return Reading::BAD_LENGTH;
    text = value->text;
    return Reading::READ;
}

std::filesystem::path pathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The launcher must lie inside the game's directory: the directory is
// absolute (a relative one would depend on where the host runs), the
// launcher's name relative and without a step up.
std::optional<std::string> launcherPath(const std::string& directory, const std::string& launcher)
{
    const std::filesystem::path base = pathOf(directory);
    const std::filesystem::path relative = pathOf(launcher);
    if (!base.is_absolute() || !relative.is_relative() || relative.has_root_name())
        return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..")
            return std::nullopt;
    }
    const std::u8string joined = (base / relative).u8string();
    std::string path(joined.begin(), joined.end());
    const auto length = utf16Length(path);
    if (!length || *length >= PATH_BUFFER_LENGTH)
        return std::nullopt;
    return path;
}

} // namespace

} // namespace KeltoStarter

using namespace KeltoStarter;

extern "C" bool isGameInstalled(void)
{
    const auto key = RegistryKey::openMachineKey(GAME_KEY);
    std::string directory;
    return key != nullptr && readPathValue(*key, DIRECTORY_VALUE, directory) == Reading::READ;
}

extern "C" int32_t startLauncher(const char* token)
{
    const auto tokenLength = plainTokenLength(token);
    if (!tokenLength)
        return KELTO_TOKEN_REFUSED;

    std::string directory;
    std::string launcher;
    {
        const auto key = RegistryKey::openMachineKey(GAME_KEY);
        if (key == nullptr)
            return KELTO_KEY_MISSING;
        switch (readPathValue(*key, DIRECTORY_VALUE, directory)) {
        case Reading::UNREADABLE: return KELTO_DIRECTORY_UNREADABLE;
        case Reading::BAD_LENGTH: return KELTO_DIRECTORY_LENGTH;
        case Reading::READ: break;
        }
        switch (readPathValue(*key, LAUNCHER_VALUE, launcher)) {
        case Reading::UNREADABLE: return KELTO_LAUNCHER_UNREADABLE;
        case Reading::BAD_LENGTH: return KELTO_LAUNCHER_LENGTH;
        case Reading::READ: break;
        }
    }

    const auto program = launcherPath(directory, launcher);
    if (!program)
        return KELTO_PATH_NOT_BUILT;
    // Cannot fail while tokens are limited as they are; kept so that a
    // longer token limit cannot outgrow what the launcher accepts.
    if (PARAMETERS_PREFIX.size() + *tokenLength >= PARAMETERS_BUFFER_LENGTH)
        return KELTO_PARAMETERS_NOT_BUILT;
    return startLauncherProgram(*program, token, directory) ? KELTO_STARTED : KELTO_START_FAILED;
}

extern "C" int32_t getAxVersion(void)
{
    return 1;
}
