#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// A component of a one-version game (1.0) on a loopback update server.
struct PublishedComponent {
    std::string name;
    // Optional components are not installed until asked for.
    bool optional = false;
    // The one file its archive adds: "<name>.dat" with this content.
    std::string content = "content";
    // The definitions name an archive the server does not have.
    bool archiveMissing = false;
};

// Writes each component's archive into www and the definitions of versions
// 0.0 and 1.0 into www/updater/, naming the archives at baseUrl.
void publishComponents(const boost::filesystem::path& www, const std::string& baseUrl,
                       const std::vector<PublishedComponent>& components);

} // namespace Vantor::test
