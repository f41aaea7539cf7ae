#pragma once

#include "support/TestSandbox.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Vantor::test {

// A certificate authority of the test's own and the server certificates a
// TLS test needs, made when the object is built with Debian's openssl command
// line (EC P-256 keys, so in a few milliseconds) in a directory removed with
// it.
// Nothing is installed: a client trusts the authority only when told to.
class TestCertificates {
public:
    enum Server {
        Good,       // localhost and 127.0.0.1, by the authority, valid for 30 days from now
        WrongHost,  // www.elsewhere.example only, by the authority, valid for 30 days from now
        Expired,    // localhost and 127.0.0.1, by the authority, valid in January 2020 only
        SelfSigned, // localhost and 127.0.0.1, signed by its own key
    };
    struct ServerFiles {
        boost::filesystem::path certificate; // PEM
        boost::filesystem::path key;         // PEM, unencrypted
    };

    // Throws std::runtime_error with openssl's words when a step fails.
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The authority's certificate (PEM): the file a client trusts.
    boost::filesystem::path authority() const { return directory_ / "authority.pem"; }
    ServerFiles server(Server which) const;

private:
    void makeAuthority();
    void makeSignedServer(Server which, const std::vector<std::string>& validity);
    void makeSelfSignedServer();

    TestSandbox directory_;
};

} // namespace Vantor::test
