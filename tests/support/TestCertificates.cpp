/*
 * Runs the openssl command line to fill a temporary directory with an authority, three server
 * certificates it signs and one that signs itself. The constructor does all the work in order: the
 * authority comes first because each signing reads its key, configuration, index and serial number
 * from that directory. Every step builds an argument list and hands it to one helper that waits
 * for openssl and throws on failure, so a finished object has all its files. Later lookups only
 * compute paths from a base name, the same way the making steps did.
 */
#include "support/TestCertificates.h"

#include "support/ChildProcess.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Vantor::test {
namespace {

const char* const opensslProgram = "/usr/bin/openssl";

// The base name for a server's files: Good becomes good.pem, good.key and, for its signing
// request, good.csr.
const char* name(TestCertificates::Server which)
{
    switch (which) {
    case TestCertificates::Good:
        return "good";
    case TestCertificates::WrongHost:
        return "wrong-host";
    case TestCertificates::Expired:
        return "expired";
    case TestCertificates::SelfSigned:
        return "self-signed";
    }
    // Reached only by a value cast from outside the enumerators.
    throw std::invalid_argument("no such test certificate");
}

// A new EC P-256 key without a passphrase, written to keyFile.
std::vector<std::string> newKey(const fs::path& keyFile)
{
    // Without -noenc openssl would want a passphrase for the key it writes.
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-noenc", "-keyout", keyFile.string()};
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs openssl with the arguments; throws with its words when it fails.
void run(const std::vector<std::string>& arguments)
{
    // Through the shell only to join standard error to the output we read.
    ChildProcess child("/bin/sh", joined({"-c", "exec \"$0\" \"$@\" 2>&1", opensslProgram}, arguments), {});
    // With its input closed, an openssl that asks a question meets the end of input instead of
    // waiting for an answer.
    child.closeInput();
    std::string output;
    // The output is read before the wait because a child blocked on a full pipe would never end.
    // The 60 seconds apply to each line, not to the whole run.
    while (const auto line = child.readLine(std::chrono::seconds(60)))
        output += *line + "\n";
    // The shell replaced itself through exec, so this status is openssl's own. An empty status
    // differs from 0 and is reported as "no end".
    const std::optional<int> status = child.wait(std::chrono::seconds(60));
    if (status == 0)
        return;
    std::string command = "openssl";
    for (const std::string& argument : arguments)
        command += " " + argument;
    throw std::runtime_error(command + " failed (" + (status ? std::to_string(*status) : "no end") + "):\n" + output);
}

// What the authority writes into what it signs: a server certificate for
// localhost or for another host. "openssl ca" keeps its records in the
// directory; paths may hold spaces but no line breaks.
std::string authorityConfiguration(const fs::path& directory)
{
    const auto at = [&](const char* file) { return (directory / file).string(); };
    // The two last sections are picked by name with -extensions when signing. Good and Expired
    // share the subject CN=localhost, which openssl would refuse the second time without
    // "unique_subject = no". There is no default_days, so each signing must pass its own dates.
    return "[ca]\n"
           "default_ca = authority\n"
           "[authority]\n"
           "database = " + at("index.txt") + "\n"
           "new_certs_dir = " + at("issued") + "\n"
           "serial = " + at("serial") + "\n"
           "certificate = " + at("authority.pem") + "\n"
           "private_key = " + at("authority.key") + "\n"
           "default_md = sha256\n"
           "policy = any_name\n"
           "unique_subject = no\n"
           "[any_name]\n"
           "commonName = supplied\n"
           "[localhost]\n"
           "basicConstraints = critical,CA:FALSE\n"
           "keyUsage = critical,digitalSignature\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
           "[elsewhere]\n"
           "basicConstraints = critical,CA:FALSE\n"
           "keyUsage = critical,digitalSignature\n"
           "extendedKeyUsage = serverAuth\n"
           "subjectAltName = DNS:www.elsewhere.example\n";
}

} // namespace

TestCertificates::TestCertificates()
{
    if (!fs::exists(opensslProgram))
        throw std::runtime_error(std::string(opensslProgram) + " is missing: run scripts/setup.sh");
    makeAuthority();
    const std::vector<std::string> fromNow = {"-days", "30"};
    makeSignedServer(Good, fromNow);
    makeSignedServer(WrongHost, fromNow);
    // The dates read year, month, day, time in UTC: from 1 January 2020 to 1 February 2020, both
    // at midnight. "-days" counts from now and could not give a past period.
    makeSignedServer(Expired, {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
    makeSelfSignedServer();
}

TestCertificates::ServerFiles TestCertificates::server(Server which) const
{
    const std::string base = name(which);
    return {directory_ / (base + ".pem"), directory_ / (base + ".key")};
}

void TestCertificates::makeAuthority()
{
    // "openssl ca" puts a copy of each certificate into this directory but does not create it.
    fs::create_directories(directory_ / "issued");
    // The index must exist before the first signing; empty means nothing has been issued. The
    // serial is hexadecimal and counts up, so the three signed servers get 1000, 1001 and 1002.
    directory_.writeFile("index.txt", "");
    directory_.writeFile("serial", "1000\n");
    directory_.writeFile("authority.cnf", authorityConfiguration(directory_.path()));
    // The authority's 3650 days outlast the servers' 30, and keyCertSign is what permits its key
    // to sign certificates.
    run(joined(joined({"req", "-x509", "-new"}, newKey(directory_ / "authority.key")),
               {"-out", authority().string(), "-days", "3650", "-subj", "/CN=Vantor Test Authority", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"}));
}

// validity: "openssl ca" options that set the dates.
void TestCertificates::makeSignedServer(Server which, const std::vector<std::string>& validity)
{
    const ServerFiles files = server(which);
    const fs::path request = directory_ / (std::string(name(which)) + ".csr");
    const bool elsewhere = which == WrongHost;
    run(joined(joined({"req", "-new"}, newKey(files.key)),
               {"-out", request.string(), "-subj", elsewhere ? "/CN=www.elsewhere.example" : "/CN=localhost"}));
    // -batch signs without asking for confirmation, and -notext leaves just the PEM block in the
    // file. The host names come from the chosen configuration section, not from the request.
    run(joined({"ca", "-batch", "-notext", "-config", (directory_ / "authority.cnf").string(), "-extensions",
                elsewhere ? "elsewhere" : "localhost", "-in", request.string(), "-out", files.certificate.string()},
               validity));
}

void TestCertificates::makeSelfSignedServer()
{
    const ServerFiles files = server(SelfSigned);
    // With -x509 the request is signed by its own new key at once, so neither the authority nor
    // its records are touched.
    run(joined(joined({"req", "-x509", "-new"}, newKey(files.key)),
               {"-out", files.certificate.string(), "-days", "30", "-subj", "/CN=localhost", "-addext",
                "subjectAltName=DNS:localhost,IP:127.0.0.1"}));
}

} // namespace Vantor::test
