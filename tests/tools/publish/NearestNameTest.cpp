// The name a message proposes for an unknown one: only a near and unique
// match, otherwise the whole list, so that a guess is never misleading.
#include "NearestName.h"

#include <gtest/gtest.h>

using namespace Vantor::publish;

namespace {

const std::vector<std::string> kElements = {"component"};
const std::vector<std::string> kAttributes = {"name", "optional", "condition", "since"};
const std::vector<std::string> kCodes = {"en", "fr", "es", "de", "it", "pt", "ja", "nl", "ru"};
const char* const kAllAttributes = "write one of name=, optional=, condition=, since=";
const char* const kAllCodes = "write one of en, fr, es, de, it, pt, ja, nl, ru";

struct Case {
    const char* word;
    const std::vector<std::string>& known;
    const char* before;
    const char* after;
    const char* advice;
};

TEST(NearestName, ProposesOnlyANearAndUniqueName)
{
    const std::vector<Case> cases = {
        {"compnent", kElements, "<", ">", "write <component>"},  // a letter left out
        {"componnet", kElements, "<", ">", "write <component>"}, // two letters swapped
        {"Component", kElements, "<", ">", "write <component>"}, // letter case
        {"title", kElements, "<", ">", "write <component>"},     // far, but the only one allowed
        {"optinal", kAttributes, "", "=", "write optional="},
        {"optonl", kAttributes, "", "=", "write optional="},     // two slips in a long word
        {"sicne", kAttributes, "", "=", "write since="},
        {"nmae", kAttributes, "", "=", "write name="},
        {"nmea", kAttributes, "", "=", kAllAttributes},          // two slips in a short word
        {"colour", kAttributes, "", "=", kAllAttributes},
        {"jp", kCodes, "", "", "write ja"},
        {"FR", kCodes, "", "", "write fr"},
        {"eng", kCodes, "", "", "write en"},
        {"e", kCodes, "", "", kAllCodes},                        // as near to en, es and de
        {"xx", kCodes, "", "", kAllCodes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeInstead(c.word, c.known, c.before, c.after), c.advice) << c.word;
}

TEST(NearestName, NothingForAnEmptyList)
{
    EXPECT_EQ(nearestName("name", {}), std::nullopt);
}

} // namespace
