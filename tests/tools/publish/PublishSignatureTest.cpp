// Programs of the releases, the offered updater build and the files the
// updater reads from the server are signed with the publisher's minisign
// key: `minisign -V` and the updater's own check both accept the
// signatures, whose trusted comments say what the updater needs to know; an
// encrypted key opens with the password from the environment only. The
// definitions name each archive's SHA-256, signed or not.
#include "PublishTestSupport.h"

#include "core/TextConversion.h"
#include "system/CodeSignature.h"
#include "update/TrustedComment.h"

#include <sodium.h>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <tinyxml2.h>

#include <cstring>
#include <ctime>
#include <set>
#include <stdexcept>

namespace fs = boost::filesystem;
using namespace Vantor;
using namespace Vantor::test;

namespace {

// A full path, because runProgram starts programs with posix_spawn, which does not search PATH.
const char* const kMinisign = "/usr/bin/minisign";
// The tests read the published files from disk; this address is just the text expected in front of
// the paths in the definitions.
const std::string kBaseUrl = "http://127.0.0.1:1";
// Relative to the output directory, for the game the fixture's project gets when writeProject is
// given no name.
const std::string kUpdater = "games/kelto2/updater/1.2/";
// What the updater reads from the fixture's publication and acts on.
const std::vector<std::string> kServerFiles = {"kelto2_0.0.xml", "kelto2_1.0.xml", "deprecated_versions.txt",
                                               "reset_filters_windows.txt"};

// In a minisign key file the second line is the base64 data, after the comment. The end may be
// missing: substr cuts an overlong count at the end of the text.
std::string secondLine(const std::string& text)
{
    const size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

std::string toBase64(const std::vector<unsigned char>& bytes)
{
    // The length macro counts the terminating zero that sodium_bin2base64 writes, so the string is
    // one character too long until the resize below. A 158-byte key needs 213 characters here and
    // ends as 212.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The text after "trusted comment: " in a signature file.
std::string trustedComment(const fs::path& signature)
{
    const std::string text = readFile(signature);
    // The leading newline matters: "untrusted comment: " on the first line contains "trusted
    // comment: " too, and a search without the newline would stop there.
    const std::string label = "\ntrusted comment: ";
    const size_t found = text.find(label);
    if (found == std::string::npos)
        return "";
    const size_t start = found + label.size();
    return text.substr(start, text.find('\n', start) - start);
}

// An absent field counts as 0, so a missing time or expiry shows up as a failed comparison instead
// of an exception. Text that does not start as a number still throws.
uint64_t number(const std::optional<std::string>& field)
{
    return field ? std::stoull(*field) : 0;
}

// The names of the signature files below a directory, relative to it.
std::set<std::string> signaturesBelow(const fs::path& directory)
{
    // A set, because the order in which a directory is walked is not defined and the tests compare
    // the names as a whole.
    std::set<std::string> names;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it)
        if (it->path().extension() == ".minisig")
            names.insert(it->path().lexically_relative(directory).generic_string());
    return names;
}

// Hashes with a separate program, so that the publisher's own digest is checked against something
// it has no part in. The output starts with the digest in 64 hexadecimal digits, followed by the
// file name.
std::string sha256sum(const fs::path& file)
{
    const RunResult result = runProgram("/usr/bin/sha256sum", {file.string()});
    if (result.status != 0 || result.out.size() < 64)
        throw std::runtime_error("sha256sum failed on " + file.string() + ": " + result.err);
    return result.out.substr(0, 64);
}

// The unencrypted key protected with password, with the smallest
// derivation limits so that the test stays light.
std::string encryptedKey(const std::string& plainKeyFile, const std::string& password)
{
    const std::string line = secondLine(plainKeyFile);
    // The layout used below: two bytes each for the signature, derivation and checksum algorithms,
    // the salt at 6, the two limits at 38 and 46, then from 54 the key number and secret key (72
    // bytes) and from 126 the checksum (32 bytes), which ends at 158.
    std::vector<unsigned char> key(158);
    size_t length = 0;
    sodium_base642bin(key.data(), key.size(), line.data(), line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    const uint64_t ops = crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_MIN;
    const uint64_t mem = crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_MIN;
    // "Sc" names scrypt as the derivation, which tells a reader of the key that a password is
    // needed.
    key[2] = 'S';
    key[3] = 'c';
    randombytes_buf(key.data() + 6, 32);
    // Both limits are stored as 64-bit numbers with the lowest byte first, whatever the byte order
    // of the machine. A reader derives with the limits it finds in the file, so they must be those
    // passed to scrypt below.
    for (int i = 0; i < 8; ++i) {
        key[38 + i] = static_cast<unsigned char>(ops >> (8 * i));
        key[46 + i] = static_cast<unsigned char>(mem >> (8 * i));
    }
    // The checksum covers the signature algorithm and the 72 plain bytes of key number and secret
    // key. It has to be computed before the encryption, since it is what shows a reader whether
    // the password gave back the right bytes.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, key.data(), 2);
    crypto_generichash_update(&state, key.data() + 54, 72);
    crypto_generichash_final(&state, key.data() + 126, 32);
    // 104 bytes are the 72 of the key and the 32 of its checksum, the whole part that is
    // encrypted.
    std::vector<unsigned char> stream(104);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                           key.data() + 6, ops, mem) != 0)
        throw std::runtime_error("scrypt failed while encrypting the test key");
    // Encryption is an exclusive or with the derived bytes, over 54 to 157. The salt and the
    // limits before it stay readable, because a reader needs them to derive the same bytes again.
    for (size_t i = 0; i < stream.size(); ++i)
        key[54 + i] ^= stream[i];
    return "untrusted comment: minisign encrypted secret key\n" + toBase64(key) + "\n";
}

// Every test publishes with a key pair generated for it, from a release with one executable script
// and one plain file, so a signature on the wrong kind of file can be told from a missing one. The
// secret key goes to the publisher as a file, while the public key stays here for checking.
class PublishSignatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // sodium_init returns 0 the first time and 1 when the library is already initialised, as
        // it is once an earlier test in this process has run; just a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        const MinisignKey key = MinisignKey::generate(sandbox.path());
        secretKey = key.secretKeyFile;
        publicKey = key.publicKey;
        releases.writeProject("1.0", "<component name=\"base\" optional=\"false\"/>");
        releases.write("base", "1.0", "bin/kelto", "#!/bin/sh\necho kelto\n", true);
        releases.write("base", "1.0", "data/readme.txt", "not a program");
        updater = sandbox.writeFile("build/Vantor", "the next updater build");
    }

    // The environment reaches the publisher's process alone. runProgram removes the time and
    // password variables it would inherit, so a test that passes none really runs without them.
    RunResult publish(std::vector<std::string> options, const std::map<std::string, std::string>& environment = {})
    {
        std::vector<std::string> arguments = {"--releases", releases.root().string(), "--out", www.string(),
                                              "--base-url", kBaseUrl};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runPublisher(arguments, environment);
    }

    // Where the signed program and its signature were installed from.
    fs::path extractedProgram()
    {
        // The archive that takes an empty installation to 1.0. Program and signature are written
        // side by side under their own names, which is where expectVerified looks, and a later
        // call overwrites them with those of the latest publication.
        const fs::path zip = www / "games/kelto2/patches/base/base_empty_1.0.zip";
        const fs::path program = sandbox.writeFile("check/kelto", zipEntry(zip, "files/bin/kelto"));
        sandbox.writeFile("check/kelto.minisig", zipEntry(zip, "files/bin/kelto.minisig"));
        return program;
    }

    void expectVerified(const fs::path& file)
    {
        fs::path signature = file;
        // += appends to the file name, whereas / would make the suffix a path below the file.
        signature += ".minisig";
        // Both checks are needed: the tool shows that the signature is valid minisign, the
        // updater's function that installations will accept it.
        const RunResult checked = runProgram(kMinisign, {"-V", "-m", file.string(), "-x", signature.string(), "-P", publicKey});
        EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
        EXPECT_TRUE(verifyDetachedSignature(file, signature, publicKey)) << file;
    }

    TestSandbox sandbox;
    ReleaseTree releases{sandbox / "releases"};
    fs::path www = sandbox / "www";
    fs::path secretKey;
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
    // The signature is listed in the manifest as a file of its own, so it is installed along with
    // the program. The absence of data/readme.txt.minisig shows that a plain file gets none.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("bin/kelto", "bin/kelto.minisig", "data/readme.txt"));
    const fs::path program = extractedProgram();
    expectVerified(program);
    // The program has to stay executable inside the archive, while its signature is an ordinary
    // file.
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
    // verifyCodeSignature takes no key argument, so the generated one has to be put in place
    // before the call.
    overridePublisherKeyForTesting(publicKey);
    EXPECT_TRUE(verifyCodeSignature(published));
    EXPECT_THAT(readFile(www / "games/kelto2/updater/1.2/kelto2_1.0.xml"),
                ::testing::HasSubstr("<binary os=\"Linux\" version=\"2.14\" "
                                     "url=\"http://127.0.0.1:1/games/kelto2/updater/1.2/bin/2.14/Vantor\"/>"));
}

TEST_F(PublishSignatureTest, ATimestampGoesIntoTheTrustedCommentOnlyWhenGiven)
{
    // The version is given as 2.14.0 but appears as 2.14 in both the directory and the trusted
    // comment, so the trailing zero is dropped in each.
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

    // The same time given through the environment instead of the option. The tree of the first
    // publication is replaced without --replace, as it carries the publisher's marker.
    ASSERT_EQ(publish({"--sign-key", secretKey.string()}, {{"SOURCE_DATE_EPOCH", "1600000000"}}).status, 0);
    EXPECT_THAT(readFile(extractedProgram().string() + ".minisig"), ::testing::HasSubstr("timestamp:1600000000\t"));
}

TEST_F(PublishSignatureTest, AnEncryptedKeyOpensOnlyWithItsPasswordFromTheEnvironment)
{
    const fs::path encrypted = sandbox.writeFile("encrypted.sec", encryptedKey(readFile(secretKey), "correct horse"));
    // The right password, a wrong one and none at all; the last two must end alike, with status 2.
    const std::vector<std::pair<std::map<std::string, std::string>, int>> cases = {
        {{{"VANTOR_PUBLISH_KEY_PASSWORD", "correct horse"}}, 0},
        {{{"VANTOR_PUBLISH_KEY_PASSWORD", "wrong horse"}}, 2},
        {{}, 2},
    };
    for (const auto& [environment, status] : cases) {
        // Without this the tree published by the first case would still be there, and the check
        // that a refused run creates nothing could not hold.
        fs::remove_all(www);
        const RunResult result = publish({"--sign-key", encrypted.string()}, environment);
        EXPECT_EQ(result.status, status) << result.err;
        // Both passwords contain "horse", so a single search shows that neither the right nor the
        // wrong one is repeated in the messages.
        EXPECT_EQ(result.err.find("horse"), std::string::npos) << result.err;
        if (status == 0)
            expectVerified(extractedProgram());
        else
            EXPECT_FALSE(fs::exists(www));
    }
}

// Every file the updater reads from the server and acts on is signed, and
// its trusted comment names the file as served, the game and the time, in
// that order: neither another file nor another game's file passes for it.
TEST_F(PublishSignatureTest, ServerFilesCarrySignaturesNamingTheFileTheGameAndTheTime)
{
    // Replaces the project file from SetUp with one for another game and three versions. The files
    // of 1.0 written there are still used, which is why the loop below starts with 1.1.
    releases.writeProject("1.0 1.1 1.2", "<component name=\"base\" optional=\"false\"/>", "mygame");
    for (const char* version : {"1.1", "1.2"})
        releases.write("base", version, "data/readme.txt", std::string("version ") + version);
    const RunResult result =
        publish({"--sign-key", secretKey.string(), "--timestamp", "1700000000", "--deprecated", "1.1"});
    ASSERT_EQ(result.status, 0) << result.err;

    const fs::path updater = www / "games/mygame/updater/1.2";
    std::set<std::string> signatures;
    // 1.1 is deprecated in this publication, so the set of expected signatures has none for a
    // mygame_1.1.xml.
    for (const std::string name : {"mygame_0.0.xml", "mygame_1.0.xml", "mygame_1.2.xml", "deprecated_versions.txt",
                                   "reset_filters_windows.txt"}) {
        SCOPED_TRACE(name);
        signatures.insert(name + ".minisig");
        expectVerified(updater / name);
        const std::string text = trustedComment(updater / (name + ".minisig"));
        // The fields are separated by tabs and their order is part of the comparison. The parser
        // is then tried on the same text, which ties what the publisher writes to what the updater
        // reads.
        EXPECT_EQ(text, "timestamp:1700000000\tfile:" + name + "\tgame:mygame\thashed");
        const TrustedComment comment = TrustedComment::parse(text);
        EXPECT_EQ(comment.field(TrustedComment::kTimestamp), "1700000000");
        EXPECT_EQ(comment.field(TrustedComment::kFile), name);
        EXPECT_EQ(comment.field(TrustedComment::kGame), "mygame");
        EXPECT_EQ(comment.field(TrustedComment::kExpires), std::nullopt);
    }
    // Equality in both directions: a signature that is missing and one on a file not listed above
    // both fail.
    EXPECT_EQ(signaturesBelow(updater), signatures);
    EXPECT_EQ(readFile(updater / "deprecated_versions.txt"), "1.1\n");
}

// A server file's signature is dated even when no time is given, with the
// publication's own; programs' signatures keep a time only when given.
TEST_F(PublishSignatureTest, ServerFilesAreDatedWithTheGivenTimeOrThePublications)
{
    const std::vector<std::pair<std::map<std::string, std::string>, std::optional<uint64_t>>> cases = {
        {{}, std::nullopt},
        {{{"SOURCE_DATE_EPOCH", "1600000000"}}, 1600000000},
    };
    for (const auto& [environment, given] : cases) {
        SCOPED_TRACE(given ? "given" : "not given");
        // The two clock readings enclose the run. Times are whole seconds and a run may start and
        // end within the same one, so the bounds below include equality.
        const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
        const RunResult result = publish({"--sign-key", secretKey.string()}, environment);
        const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
        ASSERT_EQ(result.status, 0) << result.err;
        // Equal times collapse into one element, so a size of 1 means that the four files share a
        // single time, even if the clock moved on while they were being signed.
        std::set<uint64_t> times;
        for (const std::string& name : kServerFiles) {
            const fs::path file = www / kUpdater / name;
            expectVerified(file);
            times.insert(number(TrustedComment::parse(trustedComment(file.string() + ".minisig"))
                                    .field(TrustedComment::kTimestamp)));
        }
        ASSERT_EQ(times.size(), 1u);
        if (given) {
            EXPECT_EQ(*times.begin(), *given);
        } else {
            EXPECT_GE(*times.begin(), before);
            EXPECT_LE(*times.begin(), after);
        }
        // The whole comment is compared, so a program signed without a given time must not carry
        // the publication's time either.
        EXPECT_EQ(trustedComment(extractedProgram().string() + ".minisig"),
                  (given ? "timestamp:" + std::to_string(*given) + "\t" : std::string()) + "file:kelto\thashed");
    }
}

// --expires-days N puts the end of trust N days after the server files'
// time, up to the last day a 64-bit time holds; programs' signatures get
// no expiry.
TEST_F(PublishSignatureTest, AnExpiryLiesTheGivenDaysAfterTheServerFilesTime)
{
    // INT64_MAX / 86400 is 106751991167300 whole days. Multiplied back that is
    // 9223372036854720000, and one more day would exceed the largest signed 64-bit time.
    const uint64_t lastDay = static_cast<uint64_t>(INT64_MAX) / 86400;
    // The option is tried with a separate value, with an equals sign and with leading zeros, where
    // 007 means 7. The largest count goes with time 0, since a later start would push the sum past
    // the limit.
    const std::vector<std::pair<std::vector<std::string>, uint64_t>> cases = {
        {{"--expires-days", "7", "--timestamp", "1700000000"}, 7},
        {{"--expires-days=30"}, 30},
        {{"--expires-days", "007", "--timestamp", "1700000000"}, 7},
        {{"--expires-days", std::to_string(lastDay), "--timestamp", "0"}, lastDay},
    };
    for (const auto& [options, days] : cases) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> arguments = {"--sign-key", secretKey.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const RunResult result = publish(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& name : kServerFiles) {
            const fs::path file = www / kUpdater / name;
            expectVerified(file);
            const std::string text = trustedComment(file.string() + ".minisig");
            const TrustedComment comment = TrustedComment::parse(text);
            // The time is read from the signature itself, because the case without --timestamp
            // cannot know it beforehand. For 1700000000 and 7 days the expiry is 1700000000 +
            // 604800 = 1700604800.
            const uint64_t time = number(comment.field(TrustedComment::kTimestamp));
            const uint64_t expires = time + days * 86400;
            EXPECT_EQ(number(comment.field(TrustedComment::kExpires)), expires);
            EXPECT_EQ(text, "timestamp:" + std::to_string(time) + "\tfile:" + name + "\tgame:kelto2\texpires:" +
                                std::to_string(expires) + "\thashed");
        }
        // The end of trust is for files read from the server; an installed program must not carry
        // one.
        EXPECT_EQ(trustedComment(extractedProgram().string() + ".minisig").find("expires"), std::string::npos);
    }
    // Looks at the tree the last case left behind, so the case with the largest day count has to
    // stay last. The number is written out to check the sum without repeating the calculation from
    // the loop.
    EXPECT_EQ(trustedComment(www / kUpdater / "kelto2_1.0.xml.minisig"),
              "timestamp:0\tfile:kelto2_1.0.xml\tgame:kelto2\texpires:9223372036854720000\thashed");
}

// The definitions name each archive's SHA-256 whether signed or not
// (readers skip attributes they do not know); without a key nothing at all
// is signed.
TEST_F(PublishSignatureTest, DefinitionsNameEachArchivesSha256AndOnlyAKeySigns)
{
    // A second version, so that there is more than one archive and a hash attached to the wrong
    // one is noticed.
    releases.writeProject("1.0 1.1", "<component name=\"base\" optional=\"false\"/>");
    releases.write("base", "1.1", "bin/kelto", "#!/bin/sh\necho kelto 1.1\n", true);
    // Several of the hash's read blocks: an archive hashed in part shows.
    releases.write("base", "1.1", "data/noise.bin", randomBytes(300000, 3));
    // Both rounds publish to the same directory. The second replaces the first tree completely, so
    // the files found afterwards belong to the current round.
    for (const bool signing : {false, true}) {
        SCOPED_TRACE(signing ? "signed" : "unsigned");
        const RunResult result =
            publish(signing ? std::vector<std::string>{"--sign-key", secretKey.string()} : std::vector<std::string>{});
        ASSERT_EQ(result.status, 0) << result.err;
        // Several definitions may name the same archive; keyed by its path, it takes one entry.
        std::map<std::string, std::string> named; // served path, sha256 attribute
        for (const char* definitions : {"kelto2_0.0.xml", "kelto2_1.0.xml", "kelto2_1.1.xml"}) {
            tinyxml2::XMLDocument document;
            ASSERT_EQ(document.LoadFile((www / kUpdater / definitions).c_str()), tinyxml2::XML_SUCCESS) << definitions;
            const tinyxml2::XMLElement* component =
                document.RootElement()->FirstChildElement("project")->FirstChildElement("updates")->FirstChildElement("component");
            for (; component != nullptr; component = component->NextSiblingElement("component"))
                for (auto* patch = component->FirstChildElement("patch"); patch != nullptr;
                     patch = patch->NextSiblingElement("patch")) {
                    const tinyxml2::XMLElement* file = patch->FirstChildElement("file");
                    const char* hash = file->Attribute("sha256");
                    ASSERT_NE(hash, nullptr) << definitions;
                    const std::string url = file->FirstChildElement("path")->GetText();
                    // rfind with position 0 matches at the very start and nowhere else, which
                    // makes it a test for the prefix.
                    ASSERT_EQ(url.rfind(kBaseUrl + "/", 0), 0u) << url;
                    // Without the base URL and its slash the rest is the path below the output
                    // directory, so it can be used both to open the archive and to compare with
                    // the walk below.
                    named[url.substr(kBaseUrl.size() + 1)] = hash;
                }
        }
        std::set<std::string> archives;
        for (fs::recursive_directory_iterator it(www), end; it != end; ++it)
            if (it->path().extension() == ".zip")
                archives.insert(it->path().lexically_relative(www).generic_string());
        EXPECT_EQ(archives.size(), 2u);
        std::set<std::string> namedArchives;
        for (const auto& [path, hash] : named) {
            namedArchives.insert(path);
            EXPECT_EQ(hash, sha256sum(www / path)) << path;
        }
        // Neither side may have more: an archive that no definition names and a named archive that
        // does not exist both fail here.
        EXPECT_EQ(namedArchives, archives);
        // With a key, five files are signed: the three definitions and the two text files listed
        // in kServerFiles. Without one the whole output is searched, archives' directories
        // included, and not just the updater's.
        if (signing)
            EXPECT_EQ(signaturesBelow(www / kUpdater).size(), 5u);
        else
            EXPECT_EQ(signaturesBelow(www), std::set<std::string>());
    }
}

} // namespace
