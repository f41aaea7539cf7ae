// Outside Windows a page cannot load a control; it links to a kelto://
// address instead, which the desktop hands to the program that a desktop
// entry declares as the handler of the scheme. Registering means writing
// that entry for the current user and making it the scheme's default.

#include "KeltoStarter.h"

#include "KeltoStarterIdentity.h"
#include "platform/ProcessSpawner.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace KeltoStarter {

namespace {

const char PROGRAM_NAME[] = "kelto-starter";
const char DESKTOP_FILE_NAME[] = "kelto-starter.desktop";
const std::string SCHEME_TYPE = std::string("x-scheme-handler/") + URL_SCHEME;

// An XDG base directory: the variable when it holds an absolute path (the
// standard says to ignore anything else), else its default below HOME.
std::optional<fs::path> baseDirectory(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return fs::path(value);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return fs::path(home) / belowHome;
    return std::nullopt;
}

// The handler program is installed beside this library.
std::optional<fs::path> handlerProgram()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    std::error_code error;
    const fs::path library = fs::canonical(info.dli_fname, error);
    if (error)
        return std::nullopt;
    fs::path program = library.parent_path() / PROGRAM_NAME;
    if (::access(program.c_str(), X_OK) != 0)
        return std::nullopt;
    return program;
}

// A desktop entry's string values escape backslashes; its Exec key also
// quotes an argument holding blanks or shell characters.
std::string escapedString(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

std::string execArgument(const std::string& argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return escapedString(quoted + "\"");
}

std::string desktopEntry(const std::string& program)
{
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Version=1.0\n"
          << "Name=" << PRODUCT_DESCRIPTION << "\n"
          << "Comment=Starts the game from its web site\n"
          << "TryExec=" << escapedString(program) << "\n"
          << "Exec=" << execArgument(program) << " %u\n"
          << "Terminal=false\n"
          << "NoDisplay=true\n"
          << "MimeType=" << SCHEME_TYPE << ";\n";
    return entry.str();
}

// Replaces the file in one step, so a desktop reading it meanwhile sees the
// old or the new text, never half of one.
bool writeFile(const fs::path& file, const std::string& content)
{
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return false;
    const fs::path temporary = file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()));
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << content;
        output.close();
        if (!output) {
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, file, error);
    if (error)
        fs::remove(temporary, error);
    return !error;
}

// Nothing when the file exists but cannot be read: writing our lines in
// its place would lose the user's other associations.
std::optional<std::vector<std::string>> readLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::error_code error;
    if (!fs::exists(file, error))
        return error ? std::nullopt : std::optional(lines);
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream input(file, std::ios::binary);
    if (!input)
        return std::nullopt;
    std::string line;
    while (std::getline(input, line))
        lines.push_back(line);
    if (input.bad())
        return std::nullopt;
    return lines;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The section's list for our scheme with our entry put first or taken out;
// every other line and every other handler stays as it was. A section is
// only created to add to it.
void editAssociation(std::vector<std::string>& lines, const std::string& section, bool add)
{
    const std::string header = "[" + section + "]";
    size_t start = 0;
    while (start < lines.size() && trimmed(lines[start]) != header)
        ++start;
    if (start == lines.size()) {
        if (add) {
            lines.push_back(header);
            lines.push_back(SCHEME_TYPE + "=" + DESKTOP_FILE_NAME + ";");
        }
        return;
    }
    size_t end = start + 1;
    while (end < lines.size() && trimmed(lines[end]).rfind('[', 0) != 0)
        ++end;
    size_t line = start + 1;
    while (line < end && trimmed(lines[line].substr(0, lines[line].find('='))) != SCHEME_TYPE)
        ++line;
    if (line == end && !add)
        return;

    std::vector<std::string> handlers;
    if (add)
        handlers.push_back(DESKTOP_FILE_NAME);
    if (line < end) {
        std::istringstream list(lines[line].substr(lines[line].find('=') + 1));
        std::string handler;
        while (std::getline(list, handler, ';')) {
            handler = trimmed(handler);
            if (!handler.empty() && handler != DESKTOP_FILE_NAME)
                handlers.push_back(handler);
        }
    }
    std::string value = SCHEME_TYPE + "=";
    for (const std::string& handler : handlers)
        value += handler + ";";
    if (line == end)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(start + 1), value);
    else if (handlers.empty())
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
    else
        lines[line] = value;
}

bool updateAssociations(const fs::path& file, bool add)
{
    const auto read = readLines(file);
    if (!read)
        return false;
    std::vector<std::string> lines = *read;
    const std::vector<std::string> before = lines;
    editAssociation(lines, "Default Applications", add);
    editAssociation(lines, "Added Associations", add);
    if (lines == before)
        return true;
    std::string content;
    for (const std::string& line : lines)
        content += line + "\n";
    return writeFile(file, content);
}

// Desktops that read the cache of handlers learn of the change at once;
// without the tool they read the entries themselves.
void refreshDesktopDatabase(const fs::path& applications)
{
    Vantor::platform::spawnProcess({"update-desktop-database", "-q", applications.string()},
                                   Vantor::platform::SpawnMode::Wait);
}

struct Locations {
    fs::path applications; // the desktop entries
    fs::path associations; // mimeapps.list
};

std::optional<Locations> userLocations()
{
    const auto data = baseDirectory("XDG_DATA_HOME", ".local/share");
    const auto config = baseDirectory("XDG_CONFIG_HOME", ".config");
    if (!data || !config)
        return std::nullopt;
    return Locations{*data / "applications", *config / "mimeapps.list"};
}

} // namespace

} // namespace KeltoStarter

using namespace KeltoStarter;

extern "C" int32_t DllRegisterServer(void)
{
    const auto locations = userLocations();
    const auto program = handlerProgram();
    // A line break in the path would end the Exec line early. A "%" would
    // have to be doubled there, and GLib-based desktops then look for the
    // doubled name and hide the entry: such a path cannot be registered.
    if (!locations || !program || program->string().find_first_of("\r\n%") != std::string::npos)
        return KELTO_SELFREG_E_CLASS;
    const fs::path entry = locations->applications / DESKTOP_FILE_NAME;
    if (!writeFile(entry, desktopEntry(program->string())))
        return KELTO_SELFREG_E_CLASS;
    if (!updateAssociations(locations->associations, true)) {
        // An entry without its association would be half a handler.
        std::error_code error;
        fs::remove(entry, error);
        return KELTO_SELFREG_E_CLASS;
    }
    refreshDesktopDatabase(locations->applications);
    return KELTO_REGISTERED;
}

extern "C" int32_t DllUnregisterServer(void)
{
    const auto locations = userLocations();
    if (!locations)
        return KELTO_SELFREG_E_CLASS;
    std::error_code error;
    fs::remove(locations->applications / DESKTOP_FILE_NAME, error);
    if (error || !updateAssociations(locations->associations, false))
        return KELTO_SELFREG_E_CLASS;
    refreshDesktopDatabase(locations->applications);
    return KELTO_REGISTERED;
}
