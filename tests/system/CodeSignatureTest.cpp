/*
 * Exercises detached signature checking end to end: a fresh key pair is made for each test, a file
 * in the sandbox is signed, and the verifier is asked about it before and after something is
 * changed. The first fixture shells out to minisign and keeps the publisher's public key, which
 * most checks pass in directly and the program-level ones install through a process-wide override.
 * The second fixture builds its keys and signature files with libsodium, because it needs
 * signature bytes that no signing tool would write.
 */
#include "system/CodeSignature.h"

#include "support/TestSandbox.h"

#include <sodium.h>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

// Keys and signatures come from the real minisign tool, so the check is
// proven against what a publisher actually produces.
class CodeSignatureTest : public ::testing::Test {
protected:
    // sodium_init() returns 0 on first use and 1 when the library is already set up, so only a
    // negative result is a failure. The derived fixture inherits this, so a second call in the
    // same process is normal.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
    void SetUp() override { publicKey = generateKeys("publisher"); }
    // The override is not held by the fixture object, so it has to be reset here. TearDown runs
    // even after a fatal assertion in the test body, which keeps one test's key from reaching the
    // next.
    void TearDown() override { overridePublisherKeyForTesting(""); }

    // Returns void because the ASSERT macros need that. A failed command therefore leaves only
    // this function, and the caller goes on with the failure recorded. Taking stdin from /dev/null
    // keeps the tool from waiting at a prompt.
    static void run(const std::string& command)
    {
        ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
    }
    static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    // The base64 line of the new public key.
    std::string generateKeys(const std::string& name)
    {
        // -W makes a key without a password, so later signing needs no input. Each name is used
        // once per test, as minisign does not overwrite an existing key pair by default.
        run("minisign -G -W -p " + quoted(sandbox / (name + ".pub")) + " -s " + quoted(sandbox / (name + ".key")));
        const std::string text = test::readFile(sandbox / (name + ".pub"));
        const size_t lineStart = text.find('\n') + 1;
        return text.substr(lineStart, text.find('\n', lineStart) - lineStart);
    }

    // Writes the signature next to the file, replacing the one from an earlier loop pass. Other
    // tests rely on the exact trusted comment given here.
    void sign(const fs::path& file, bool legacy, const std::string& keyName = "publisher")
    {
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(sandbox / (keyName + ".key"))
            + " -t 'release 1.2' -m " + quoted(file));
    }

    fs::path signedProgram(bool legacy, size_t size = 1000)
    {
        const fs::path program = sandbox.writeFile("program", test::randomBytes(size));
        sign(program, legacy);
        return program;
    }

    static fs::path signatureOf(const fs::path& file) { return fs::path(file.string() + ".minisig"); }

    // Always checks against the publisher's key, whichever key made the signature.
    bool verifies(const fs::path& file) const
    {
        return verifyDetachedSignature(file, signatureOf(file), publicKey);
    }

    test::TestSandbox sandbox;
    std::string publicKey;
};

TEST_F(CodeSignatureTest, SignaturesOfBothFormsVerifyAcrossBlockBoundaries)
{
    for (const bool legacy : {false, true}) {
        // 65536 is 64 KiB and 200001 is three times that plus 3393, so a reader taking 64 KiB
        // blocks meets an empty file, an exact fit and a short last block.
        for (const size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{200001}}) {
            SCOPED_TRACE((legacy ? "legacy, " : "prehashed, ") + std::to_string(size) + " bytes");
            const fs::path program = signedProgram(legacy, size);
            EXPECT_TRUE(verifies(program));
        }
    }
}

TEST_F(CodeSignatureTest, ChangedFileDoesNotVerify)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const fs::path program = signedProgram(legacy, 100000);
        std::string content = test::readFile(program);
        // Offset 70000 lies past the first 64 KiB, so a check that covered only the start of the
        // file would miss this one-bit change. The signature file is left as it was.
        content[70000] ^= 0x01;
        sandbox.writeFile("program", content);
        EXPECT_FALSE(verifies(program));
        sandbox.writeFile("program", content + "x");
        EXPECT_FALSE(verifies(program));
    }
}

TEST_F(CodeSignatureTest, SignatureOfAnotherKeyDoesNotVerify)
{
    // Only the key file on disk is needed; publicKey still holds the publisher's key.
    generateKeys("stranger");
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const fs::path program = sandbox.writeFile("program", "payload");
        sign(program, legacy, "stranger");
        EXPECT_FALSE(verifies(program));
    }
}

TEST_F(CodeSignatureTest, DamagedSignatureFilesDoNotVerify)
{
    const fs::path program = signedProgram(false);
    const std::string good = test::readFile(signatureOf(program));
    const size_t secondLineEnd = good.find('\n', good.find('\n') + 1);
    // The search starts after the second line because "untrusted comment: " on the first line
    // contains the same text.
    const size_t trustedStart = good.find("trusted comment: ", secondLineEnd);
    std::string otherComment = good;
    otherComment.replace(trustedStart, std::string("trusted comment: release 1.2").size(),
                         "trusted comment: release 9.9");
    std::string flippedSignature = good;
    // A header of 10 bytes plus a 64-byte signature gives 100 base64 characters, the last being
    // '='. The fifth from the end closes the group before the padded one, so swapping it changes a
    // real signature byte and the text still decodes.
    flippedSignature[secondLineEnd - 5] = flippedSignature[secondLineEnd - 5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"truncated", good.substr(0, secondLineEnd + 1)},
                          Case{"garbage", test::randomBytes(300)}, Case{"trusted comment changed", otherComment},
                          Case{"signature changed", flippedSignature},
                          Case{"first line missing", good.substr(good.find('\n') + 1)}}) {
        SCOPED_TRACE(c.name);
        sandbox.writeFile("program.minisig", c.content);
        EXPECT_FALSE(verifies(program));
    }
    sandbox.writeFile("program.minisig", good);
    EXPECT_TRUE(verifies(program)) << "the good file still verifies";
    // A missing signature file must give false; an exception would fail the test too.
    fs::remove(signatureOf(program));
    EXPECT_FALSE(verifies(program));
}

TEST_F(CodeSignatureTest, MalformedPublicKeysVerifyNothing)
{
    const fs::path program = signedProgram(false);
    // A minisign key starts with "RW", the encoding of the algorithm bytes "Ed". Putting "RU"
    // there turns them into "ED", so the key keeps its length and valid base64 and only the
    // algorithm is wrong.
    for (const std::string& key : {std::string(), std::string("not base64 !"), publicKey.substr(0, 20),
                                   "RU" + publicKey.substr(2)}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(verifyDetachedSignature(program, signatureOf(program), key));
    }
    EXPECT_TRUE(verifyDetachedSignature(program, signatureOf(program), " " + publicKey + "\n"))
        << "surrounding blanks of a pasted key line do not matter";
}

TEST_F(CodeSignatureTest, ProgramSignatureUsesThePublisherKey)
{
    const fs::path program = signedProgram(false);
    overridePublisherKeyForTesting("");
    EXPECT_FALSE(verifyCodeSignature(program)) << "no publisher key: nothing is trusted";
    overridePublisherKeyForTesting(generateKeys("stranger"));
    EXPECT_FALSE(verifyCodeSignature(program));
    overridePublisherKeyForTesting(publicKey);
    EXPECT_TRUE(verifyCodeSignature(program));
    fs::remove(signatureOf(program));
    EXPECT_FALSE(verifyCodeSignature(program));
}

// The trusted comment is handed over only from a signature that verifies,
// which covers the comment too.
TEST_F(CodeSignatureTest, TheTrustedCommentComesOnlyFromASignatureThatVerifies)
{
    const fs::path program = signedProgram(false);
    overridePublisherKeyForTesting(publicKey);
    EXPECT_EQ(verifiedSignatureComment(program), std::optional<std::string>("release 1.2"));

    const std::string good = test::readFile(signatureOf(program));
    std::string otherComment = good;
    // 11 is the length of both texts, so only the comment's characters change and the line
    // structure stays intact.
    otherComment.replace(otherComment.find("release 1.2"), 11, "release 9.9");
    sandbox.writeFile("program.minisig", otherComment);
    EXPECT_EQ(verifiedSignatureComment(program), std::nullopt);
    // The good signature goes back first, so that the changed program is the only reason left for
    // refusal.
    sandbox.writeFile("program.minisig", good);
    sandbox.writeFile("program", "another program");
    EXPECT_EQ(verifiedSignatureComment(program), std::nullopt);
}

// Legacy signatures are checked by a streamed equation rather than the
// one-shot call: it must agree with libsodium, including on a malleated
// signature (S + group order), which the one-shot call refuses.
class LegacyAgreementTest : public CodeSignatureTest {
protected:
    struct Keys {
        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
        std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    };

    static std::string base64(const std::vector<unsigned char>& bytes)
    {
        // The length macro counts the terminating NUL, which the resize below drops: 64 bytes need
        // 89 characters here and leave 88 in the string.
        std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        text.resize(text.size() - 1);
        return text;
    }

    // Puts two algorithm bytes and a fixed eight-byte key id before the data. Key and signature
    // both pass through here, so their ids match and a refusal cannot come from a key mismatch.
    static std::vector<unsigned char> withHeader(const char* algorithm, const unsigned char* data, size_t size)
    {
        std::vector<unsigned char> bytes{static_cast<unsigned char>(algorithm[0]),
                                         static_cast<unsigned char>(algorithm[1]), 1, 2, 3, 4, 5, 6, 7, 8};
        bytes.insert(bytes.end(), data, data + size);
        return bytes;
    }

    // The closing signature covers the raw signature bytes followed by the comment, in that order
    // and without the header. It is made anew for whatever signature is passed in, so an altered
    // one still comes with a valid comment signature and must be refused on its own account.
    static std::string signatureFile(const Keys& keys, const std::vector<unsigned char>& signature)
    {
        const std::string comment = "crafted";
        std::vector<unsigned char> signedPart(signature);
        signedPart.insert(signedPart.end(), comment.begin(), comment.end());
        std::vector<unsigned char> global(crypto_sign_BYTES);
        crypto_sign_detached(global.data(), nullptr, signedPart.data(), signedPart.size(), keys.secretKey.data());
        return "untrusted comment: crafted\n" + base64(withHeader("Ed", signature.data(), signature.size()))
            + "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
    }
};

TEST_F(LegacyAgreementTest, StreamedCheckAgreesWithOneShotVerification)
{
    Keys keys;
    crypto_sign_keypair(keys.publicKey.data(), keys.secretKey.data());
    const std::string key = base64(withHeader("Ed", keys.publicKey.data(), keys.publicKey.size()));
    // The group order, little-endian.
    const std::array<unsigned char, 32> order{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0x10};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        // Lengths run from 9001 to 72008 bytes, so only the last pass goes beyond 64 KiB.
        const std::string message = test::randomBytes(seed * 9001, seed);
        const fs::path file = sandbox.writeFile("file", message);
        std::vector<unsigned char> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), keys.secretKey.data());
        sandbox.writeFile("file.minisig", signatureFile(keys, signature));
        EXPECT_TRUE(verifyDetachedSignature(file, signatureOf(file), key));

        // Adds the order to S, the second half of the signature, byte by byte from the lowest. If
        // S starts with 0x20, 0x20 + 0xed = 0x10d stores 0x0d and carries 1. S is below the order,
        // itself just over 2^252, so the sum fits in 32 bytes and no carry is left over.
        unsigned carry = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            const unsigned sum = signature[32 + i] + order[i] + carry;
            signature[32 + i] = static_cast<unsigned char>(sum);
            carry = sum >> 8;
        }
        // Confirms that libsodium refuses this signature before the same is asked of the streamed
        // check. Adding the order leaves S times the base point unchanged, so the equation alone
        // would still hold and only a range check on S can tell the two apart.
        ASSERT_NE(crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                              message.size(), keys.publicKey.data()),
                  0);
        sandbox.writeFile("file.minisig", signatureFile(keys, signature));
        EXPECT_FALSE(verifyDetachedSignature(file, signatureOf(file), key));
    }
}

} // namespace
