/*
 * Runs the minisign program as a child process to create keys and signatures, then reads back the
 * files it wrote.
 */
#include "support/MinisignKey.h"

#include "support/ChildProcess.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <stdexcept>

namespace fs = boost::filesystem;

namespace Vantor::test {

namespace {

void runMinisign(const std::vector<std::string>& arguments)
{
    ChildProcess minisign("/usr/bin/minisign", arguments, {});
    std::string output;
    // Collects the output before waiting, so that it can go into the exception text.
    while (const auto line = minisign.readLine(std::chrono::seconds(30)))
        output += *line + "\n";
    if (minisign.wait(std::chrono::seconds(30)) != 0)
        throw std::runtime_error("minisign failed:\n" + output);
}

} // namespace

MinisignKey MinisignKey::generate(const fs::path& directory)
{
    MinisignKey key{directory / "key.sec", directory / "key.pub", ""};
    fs::create_directories(directory);
    // -W makes a key without a password, so no prompt appears; -f overwrites an existing pair.
    runMinisign({"-G", "-W", "-f", "-p", key.publicKeyFile.string(), "-s", key.secretKeyFile.string()});
    const std::string text = readFile(key.publicKeyFile);
    // The first line is a comment; the key is the text between the first and second line ends.
    const size_t start = text.find('\n') + 1;
    key.publicKey = text.substr(start, text.find('\n', start) - start);
    return key;
}

std::string MinisignKey::sign(const fs::path& file, const std::string& trustedComment) const
{
    const fs::path signature = file.string() + ".minisig";
    // A signature left from an earlier call must not be taken for the new one.
    fs::remove(signature);
    runMinisign({"-S", "-s", secretKeyFile.string(), "-t", trustedComment, "-m", file.string()});
    return readFile(signature);
}

} // namespace Vantor::test
