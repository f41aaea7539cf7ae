/*
 * Checks the tab-separated text that a signature carries as its trusted comment, in both
 * directions: parse() and field() for reading, add(), addWord() and text() for writing. The two
 * directions meet in the round trip, where text that was parsed must come out unchanged.
 */
#include "update/TrustedComment.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace Vantor;

namespace {

TEST(TrustedCommentTest, FieldsAreReadByKeyAndAnAmbiguousOneSaysNothing)
{
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    };
    // A field is split at its first colon, so file:a:b gives a:b. A key given twice yields
    // nullopt, as does a bare word such as hashed, while version: with nothing after it is a
    // present field with an empty value.
    const Case cases[] = {
        {"timestamp:1700000000\tfile:Vantor\tversion:2.14\thashed", "version", "2.14"},
        {"timestamp:1700000000\tfile:Vantor\tversion:2.14\thashed", "file", "Vantor"},
        {"timestamp:1700000000\tfile:Vantor\thashed", "version", std::nullopt},
        {"file:Vantor\tversion:2.14\tversion:2.13\thashed", "version", std::nullopt},
        {"file:a:b\thashed", "file", "a:b"},
        {"version:\thashed", "version", ""},
        {"hashed", "hashed", std::nullopt},
        {"updater 2.14", "version", std::nullopt},
        {"", "file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TrustedComment::parse(c.text).field(c.key), c.value);
    }
}

TEST(TrustedCommentTest, WrittenFieldsReadBackAndNothingBreaksTheLine)
{
    TrustedComment comment;
    comment.add(TrustedComment::kTimestamp, "1700000000")
        .add(TrustedComment::kFile, "Vantor.exe")
        .add(TrustedComment::kVersion, "2.14")
        .addWord(TrustedComment::kHashed);
    EXPECT_EQ(comment.text(), "timestamp:1700000000\tfile:Vantor.exe\tversion:2.14\thashed");
    EXPECT_EQ(TrustedComment::parse(comment.text()).text(), comment.text());
    // Any comment read reads back as its own text, empty fields included.
    for (const char* text : {"\tfile:x", "", "\t", "a\t\tb", ":v\t"})
        EXPECT_EQ(TrustedComment::parse(text).text(), text) << text;

    // A tab would start a second field and a line break would end the comment, so a value holding
    // one has to throw instead of being written.
    for (const char* value : {"a\tversion:9.9", "a\nb", "a\r"})
        EXPECT_THROW(TrustedComment().add(TrustedComment::kFile, value), std::invalid_argument) << value;
    // A colon inside a key would move the split: ver:sion with the value 1 would read back as the
    // key ver.
    EXPECT_THROW(TrustedComment().add("ver:sion", "1"), std::invalid_argument);
    EXPECT_THROW(TrustedComment().addWord(""), std::invalid_argument);
}

} // namespace
