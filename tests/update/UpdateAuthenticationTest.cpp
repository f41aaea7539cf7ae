/*
 * Exercises the check that a file from the update server has to pass: the publisher's signature,
 * the file and game named in the trusted comment, the publication time and the expiry. The tests
 * sign bytes with generated keys, hand them to checkServerFile() and compare the returned problem,
 * where nullopt means accepted. The newest accepted publication time is kept in a text file, which
 * ties successive calls together although each one builds a new UpdateAuthentication. A last test
 * covers the comparison of archive digests.
 */
#include "update/UpdateAuthentication.h"

#include "core/config/VantorConfiguration.h"
#include "support/LogCapture.h"
#include "support/MinisignKey.h"
#include "support/TestSandbox.h"
#include "system/CodeSignature.h"
#include "system/Sha256.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <optional>
#include <string>

namespace fs = boost::filesystem;
using namespace Vantor;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class UpdateAuthenticationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Signatures made by publisher verify only while its public key is installed here, and the
        // game name has to be the one the accepted cases are signed for, or they would end as
        // WrongFile.
        overridePublisherKeyForTesting(publisher.publicKey);
        VantorConfiguration::getInstance()->setProperty(L"GAME_INTERNAL_NAME", L"kelto2");
    }
    void TearDown() override
    {
        // What SetUp() changes is process-wide and outlives the fixture object, so it has to be
        // cleared here; destroying the members would not do it.
        overridePublisherKeyForTesting("");
        test::resetFoundationSingletons();
    }

    // The signature text of bytes with that trusted comment (fields joined
    // by tabs).
    std::string signature(const std::string& bytes, const std::string& comment)
    {
        return signature(bytes, comment, publisher);
    }
    std::string signature(const std::string& bytes, const std::string& comment, const test::MinisignKey& key)
    {
        return key.sign(sandbox.writeFile("signed", bytes), comment);
    }

    // A new object for each call means that whatever two checks share has gone through the memory
    // file, as it would between two runs of the program. The clock reads now, which keeps expiry
    // independent of the real time.
    UpdateAuthentication authentication() { return UpdateAuthentication(memory, [this] { return now; }); }

    // Has to stay the first member: the log, the memory file and both keys take their paths from
    // it while they are constructed.
    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    fs::path memory = sandbox / "vantorPublication.txt";
    test::MinisignKey publisher = test::MinisignKey::generate(sandbox / "publisher");
    test::MinisignKey stranger = test::MinisignKey::generate(sandbox / "stranger");
    // The expiry test places its limits directly around this value, so changing one means changing
    // the other.
    uint64_t now = 2'000'000;
    const std::string definitions = "<patches version=\"2\"/>\n";
};

std::string comment(const std::string& file, const std::string& game, const std::string& timestamp,
                    const std::string& expires = "")
{
    // An empty timestamp or expires leaves the whole field out instead of writing it without a
    // value. For the file f, the game g and the time 5 the text is timestamp:5, file:f and game:g,
    // joined by tabs.
    std::string text;
    if (!timestamp.empty())
        text += "timestamp:" + timestamp + "\t";
    text += "file:" + file + "\tgame:" + game;
    if (!expires.empty())
        text += "\texpires:" + expires;
    return text;
}

TEST_F(UpdateAuthenticationTest, OnlyThePublishersSignatureOfThisFileForThisGameIsTrusted)
{
    // Each refused case departs from the first one in a single respect, so the expected problem
    // can be put down to that respect. A missing or malformed publication time shares WrongFile
    // with a wrong name or game; the text of the log line tells them apart.
    const struct Case {
        const char* name;
        std::optional<std::string> signature;
        std::string bytes;
        std::optional<AuthenticityProblem> expected;
        const char* line;
    } cases[] = {
        {"signed as served", signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1000")), definitions,
         std::nullopt, nullptr},
        {"no signature", std::nullopt, definitions, AuthenticityProblem::Unsigned, "no signature"},
        {"bytes changed after signing", signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1000")),
         definitions + " ", AuthenticityProblem::BadSignature, "not the publisher's signature"},
        {"another key", signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1000"), stranger), definitions,
         AuthenticityProblem::BadSignature, "not the publisher's signature"},
        {"garbage for a signature", std::string("untrusted comment: x\nAAAA\n"), definitions,
         AuthenticityProblem::BadSignature, "not the publisher's signature"},
        {"signed as another version's file", signature(definitions, comment("kelto2_0.9.xml", "kelto2", "1000")),
         definitions, AuthenticityProblem::WrongFile, "another file or for another game"},
        {"signed for another game", signature(definitions, comment("kelto2_1.0.xml", "other", "1000")), definitions,
         AuthenticityProblem::WrongFile, "another file or for another game"},
        {"no publication time", signature(definitions, comment("kelto2_1.0.xml", "kelto2", "")), definitions,
         AuthenticityProblem::WrongFile, "no publication time"},
        {"a publication time that is not a number", signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1e3")),
         definitions, AuthenticityProblem::WrongFile, "no publication time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A time remembered by the accepted case must not reach the next ones, and the check after
        // a refusal should see only a file written by that very case.
        fs::remove(memory);
        EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", c.bytes, c.signature), c.expected);
        if (c.line != nullptr) {
            EXPECT_THAT(log.messages("ERROR").back(), HasSubstr("File kelto2_1.0.xml from the update server refused"));
            EXPECT_THAT(log.messages("ERROR").back(), HasSubstr(c.line));
            EXPECT_FALSE(fs::exists(memory)) << "a refused file is remembered";
        }
    }
}

TEST_F(UpdateAuthenticationTest, AnOlderPublicationThanOneTakenIsARollback)
{
    // The times differ by one, the smallest step that has to count. 4999 is taken first, 5000
    // replaces it, and 4999 is then refused although its signature is as valid as before.
    const std::string newer = signature(definitions, comment("kelto2_1.0.xml", "kelto2", "5000"));
    const std::string older = signature(definitions, comment("kelto2_1.0.xml", "kelto2", "4999"));
    EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, older), std::nullopt);
    EXPECT_EQ(authentication().newestPublication(), 4999u);
    EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, newer), std::nullopt);
    EXPECT_EQ(test::readFile(memory), "5000\n");
    // The same publication again is no rollback; an older one is, in a later
    // run too.
    EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, newer), std::nullopt);
    EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, older), AuthenticityProblem::Rollback);
    // The refusal leaves the remembered time alone. Had 4999 been stored, the older file would
    // pass at the next attempt.
    EXPECT_EQ(authentication().newestPublication(), 5000u);
}

TEST_F(UpdateAuthenticationTest, AnExpiredPublicationIsAFreeze)
{
    // With now at 2000000 the limit itself already counts as expired, so only 2000001 passes. A
    // limit that is not a number is treated as expired, not as if no limit were given.
    const struct Case {
        const char* expires;
        std::optional<AuthenticityProblem> expected;
    } cases[] = {
        {"2000001", std::nullopt},
        {"2000000", AuthenticityProblem::Expired},
        {"1999999", AuthenticityProblem::Expired},
        {"soon", AuthenticityProblem::Expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires);
        const std::string signed_ = signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1000", c.expires));
        EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, signed_), c.expected);
    }
}

TEST_F(UpdateAuthenticationTest, AnUnreadableMemoryCountsAsNoPublication)
{
    sandbox.writeFile("vantorPublication.txt", "not a time\n");
    // Read as 0, the memory is older than any later time, so the publication of 1000 is taken and
    // its time replaces the unreadable text.
    EXPECT_EQ(authentication().newestPublication(), 0u);
    const std::string signed_ = signature(definitions, comment("kelto2_1.0.xml", "kelto2", "1000"));
    EXPECT_EQ(authentication().checkServerFile("kelto2_1.0.xml", definitions, signed_), std::nullopt);
    EXPECT_EQ(test::readFile(memory), "1000\n");
}

TEST(ArchiveDigest, IsComparedWithoutCaseAndOnlyWhole)
{
    const std::string digest = Sha256::ofText("abc");
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string upper = digest;
    // toupper() is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(UpdateAuthentication::sameDigest(upper, digest));
    // Two empty strings, or two equal prefixes of 63 characters, are identical and still no match:
    // equality counts only for a complete digest of 64 hex digits.
    EXPECT_FALSE(UpdateAuthentication::sameDigest("", ""));
    EXPECT_FALSE(UpdateAuthentication::sameDigest(digest.substr(0, 63), digest.substr(0, 63)));
    EXPECT_FALSE(UpdateAuthentication::sameDigest(Sha256::ofText("abd"), digest));
}

} // namespace
