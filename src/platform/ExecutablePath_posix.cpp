/*
 * Reads the /proc/self/exe link, enlarging the buffer until the path fits.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <vector>

namespace Vantor::platform {

boost::filesystem::path currentExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts silently, so a completely filled buffer may hold a partial path; 4096
        // bytes then become 8192.
        if (static_cast<size_t>(length) < buffer.size())
            return boost::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace Vantor::platform
