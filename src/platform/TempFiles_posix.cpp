/*
 * Finds the temporary directory from the environment and lets mkstemp() choose and create a file
 * in one step, so two processes cannot get the same name.
 */
#include "platform/TempFiles.h"

#include <cstdlib>
#include <unistd.h>

#include <vector>

namespace Vantor::platform {

std::wstring systemTempDirectory()
{
    // The variables the system's own tools honour, in the usual order.
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            std::wstring directory = boost::filesystem::path(value).wstring();
            // The variable was not empty, so there is a last character to look at.
            if (directory.back() != L'/')
                directory += L'/';
            return directory;
        }
    }
    return L"/tmp/";
}

std::optional<boost::filesystem::path> createUniqueFile(const boost::filesystem::path& directory,
                                                        const std::wstring& prefix)
{
    const std::string pattern = (directory / boost::filesystem::path(prefix + L"XXXXXX")).string();
    // mkstemp() writes the chosen name over the six X's, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return std::nullopt;
    ::close(descriptor);
    return boost::filesystem::path(std::string(name.data()));
}

} // namespace Vantor::platform
