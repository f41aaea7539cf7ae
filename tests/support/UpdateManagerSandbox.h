#pragma once

#include "support/OptionsSandbox.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace Vantor {
class UpdateManager;
}

namespace Vantor::test {

// An installed game for one test of the update engine: its directory (made
// if missing) is the working directory, proxies named by the environment are
// off, its options file is fresh, and the update manager is a new one at the
// start and gone at the end, pointed at the test's loopback servers.
//
// Declare it as the fixture's last member: it goes first, before the
// listeners, components and servers that the manager's runs may still name.
// The configuration properties it sets stay until the test's LogCapture
// resets the foundation singletons; the help site it sets it puts back.
class UpdateManagerSandbox {
public:
    struct Settings {
        // Where the definitions are read (UPDATE_URL); with it the program's
        // version is the one the test definitions compare against. Empty
        // leaves both as configured.
        std::string updateUrl = {};
        // The root of a server answering the connection check (/check.txt),
        // the news (/news.xml) and the help pages (/help), as Core and the
        // game's services ask them. Empty leaves them as configured.
        std::string servicesUrl = {};
        OptionsSandbox::Reading options = OptionsSandbox::Reading::Now;
    };

    UpdateManagerSandbox(const boost::filesystem::path& game, const Settings& settings);
    ~UpdateManagerSandbox();
    UpdateManagerSandbox(const UpdateManagerSandbox&) = delete;
    UpdateManagerSandbox& operator=(const UpdateManagerSandbox&) = delete;

    UpdateManager& manager() const;

private:
    void configure(const Settings& settings) const;

    ScopedEnvironment environment_;
    boost::filesystem::path game_;
    ScopedCurrentDirectory inGame_;
    OptionsSandbox options_;
    bool helpSiteSet_;
};

} // namespace Vantor::test
