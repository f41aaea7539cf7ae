// Programs of the releases and the offered updater build are signed with
// the publisher's minisign key: `minisign -V` and the updater's own check
// both accept the signatures; an encrypted key opens with the password from
// the environment only.
#include "PublishTestSupport.h"

#include "core/TextConversion.h"
#include "system/CodeSignature.h"

#include <sodium.h>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <cstring>
#include <stdexcept>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace Vantor::test;

namespace {

const char* const kMinisign = "/usr/bin/minisign";

std::string secondLine(const std::string& text)
{
    const size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

std::string toBase64(const std::vector<unsigned char>& bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The unencrypted key protected with password, with the smallest
// derivation limits so that the test stays light.
std::string encryptedKey(const std::string& plainKeyFile, const std::string& password)
{
    const std::string line = secondLine(plainKeyFile);
    std::vector<unsigned char> key(158);
    size_t length = 0;
    sodium_base642bin(key.data(), key.size(), line.data(), line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    const uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
    const uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
    key[2] = 'S';
    key[3] = 'c';
    randombytes_buf(key.data() + 6, 32);
    for (int i = 0; i < 8; ++i) {
        key[38 + i] = static_cast<unsigned char>(ops >> (8 * i));
        key[46 + i] = static_cast<unsigned char>(mem >> (8 * i));
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, key.data(), 2);
    crypto_generichash_update(&state, key.data() + 54, 72);
    crypto_generichash_final(&state, key.data() + 126, 32);
    std::vector<unsigned char> stream(104);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                           key.data() + 6, ops, mem) != 0)
        throw std::runtime_error("scrypt failed while encrypting the test key");
    for (size_t i = 0; i < stream.size(); ++i)
        key[54 + i] ^= stream[i];
    return "untrusted comment: minisign encrypted secret key\n" + toBase64(key) + "\n";
}

class PublishSignatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(sodium_init(), 0);
        const RunResult generated =
            runProgram(kMinisign, {"-G", "-W", "-f", "-p", (sandbox / "key.pub").string(), "-s", secretKey.string()});
        ASSERT_EQ(generated.status, 0) << generated.err;
        publicKey = secondLine(readFile(sandbox / "key.pub"));
        releases.writeProject("1.0", "<component name=\"base\" optional=\"false\"/>");
        releases.write("base", "1.0", "bin/kelto", "#!/bin/sh\necho kelto\n", true);
        releases.write("base", "1.0", "data/readme.txt", "not a program");
        updater = sandbox.writeFile("build/Vantor", "the next updater build");
    }

    RunResult publish(std::vector<std::string> options, const std::map<std::string, std::string>& environment = {})
    {
        std::vector<std::string> arguments = {"--releases", releases.root().string(), "--out", www.string(),
                                              "--base-url", "http://127.0.0.1:1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublisher(arguments, environment);
    }

    // Where the signed program and its signature were installed from.
    fs::path extractedProgram()
    {
        const fs::path zip = www / "games/kelto2/patches/base/base_empty_1.0.zip";
        const fs::path program = sandbox.writeFile("check/kelto", zipEntry(zip, "files/bin/kelto"));
        sandbox.writeFile("check/kelto.minisig", zipEntry(zip, "files/bin/kelto.minisig"));
        return program;
    }

    void expectVerified(const fs::path& file)
    {
        fs::path signature = file;
        signature += ".minisig";
        const RunResult checked = runProgram(kMinisign, {"-V", "-m", file.string(), "-x", signature.string(), "-P", publicKey});
        EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
        EXPECT_TRUE(verifyDetachedSignature(file, signature, publicKey)) << file;
    }

    TestSandbox sandbox;
    ReleaseTree releases{sandbox / "releases"};
    fs::path www = sandbox / "www";
    fs::path secretKey = sandbox / "key.sec";
    fs::path updater;
    std::string publicKey;
};

TEST_F(PublishSignatureTest, ProgramsAndTheUpdaterBuildCarrySignaturesBothCheckersAccept)
{
    const RunResult result = publish({"--sign-key", secretKey.string(), "--updater", updater.string(),
                                      "--updater-version", "2.14"});
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<ManifestLine> lines = manifestOf(www / "games/kelto2/patches/base/base_empty_1.0.zip");
    std::vector<std::string> names;
    for (const ManifestLine& line : lines)
        names.push_back(line.name);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("bin/kelto", "bin/kelto.minisig", "data/readme.txt"));
    const fs::path program = extractedProgram();
    expectVerified(program);
    const RunResult modes = runProgram("/usr/bin/zipinfo", {(www / "games/kelto2/patches/base/base_empty_1.0.zip").string()});
    EXPECT_THAT(modes.out, ::testing::ContainsRegex("-rwxr-xr-x .* files/bin/kelto\n"));
    EXPECT_THAT(modes.out, ::testing::ContainsRegex("-rw-r--r-- .* files/bin/kelto.minisig\n"));
    EXPECT_THAT(readFile(sandbox / "check/kelto.minisig"), ::testing::HasSubstr("trusted comment: file:kelto\thashed\n"));

    const fs::path published = www / "games/kelto2/updater/1.2/bin/2.14/Vantor";
    EXPECT_EQ(readFile(published), "the next updater build");
    expectVerified(published);
    // The updater build's signature names the version it is offered as.
    EXPECT_THAT(readFile(published.string() + ".minisig"),
                ::testing::HasSubstr("trusted comment: file:Vantor\tversion:2.14\thashed\n"));
    overridePublisherKeyForTesting(publicKey);
    EXPECT_TRUE(verifyCodeSignature(published));
    EXPECT_THAT(readFile(www / "games/kelto2/updater/1.2/kelto2_1.0.xml"),
                ::testing::HasSubstr("<binary os=\"Linux\" version=\"2.14\" "
                                     "url=\"http://127.0.0.1:1/games/kelto2/updater/1.2/bin/2.14/Vantor\"/>"));
}

TEST_F(PublishSignatureTest, ATimestampGoesIntoTheTrustedCommentOnlyWhenGiven)
{
    ASSERT_EQ(publish({"--sign-key", secretKey.string(), "--timestamp", "1700000000", "--updater", updater.string(),
                       "--updater-version", "2.14.0"})
                  .status,
              0);
    EXPECT_THAT(readFile(extractedProgram().string() + ".minisig"),
                ::testing::HasSubstr("trusted comment: timestamp:1700000000\tfile:kelto\thashed\n"));
    expectVerified(extractedProgram());
    const fs::path published = www / "games/kelto2/updater/1.2/bin/2.14/Vantor";
    EXPECT_THAT(readFile(published.string() + ".minisig"),
                ::testing::HasSubstr("trusted comment: timestamp:1700000000\tfile:Vantor\tversion:2.14\thashed\n"));
    expectVerified(published);

    ASSERT_EQ(publish({"--sign-key", secretKey.string()}, {{"SOURCE_DATE_EPOCH", "1600000000"}}).status, 0);
    EXPECT_THAT(readFile(extractedProgram().string() + ".minisig"), ::testing::HasSubstr("timestamp:1600000000\t"));
}

TEST_F(PublishSignatureTest, AnEncryptedKeyOpensOnlyWithItsPasswordFromTheEnvironment)
{
    const fs::path encrypted = sandbox.writeFile("encrypted.sec", encryptedKey(readFile(secretKey), "correct horse"));
    const std::vector<std::pair<std::map<std::string, std::string>, int>> cases = {
        {{{"VANTOR_PUBLISH_KEY_PASSWORD", "correct horse"}}, 0},
        {{{"VANTOR_PUBLISH_KEY_PASSWORD", "wrong horse"}}, 2},
        {{}, 2},
    };
    for (const auto& [environment, status] : cases) {
        fs::remove_all(www);
        const RunResult result = publish({"--sign-key", encrypted.string()}, environment);
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_EQ(result.err.find("horse"), std::string::npos) << result.err;
        if (status == 0)
            expectVerified(extractedProgram());
        else
            EXPECT_FALSE(fs::exists(www));
    }
}

} // namespace
