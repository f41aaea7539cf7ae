#pragma once

#include "i18n/i18n.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Vantor {

// The interface texts of every language, looked up by keys such as
// "I18N_OK". A missing text never fails: the lookup falls back to English,
// then to the key itself, with an ERROR line each time.
//
// fillTables runs once on the main thread before any other thread reads;
// afterwards the tables are only read, so lookups take no lock.
class Translator {
public:
    // Replaces the tables by the built-in texts, expanded with the
    // configuration properties as they stand now.
    static void fillTables();
    // Stores the text converted to wide and expanded; replaces an earlier
    // text of the same language and key.
    static void setText(i18n::Language language, std::string_view key, std::string_view utf8Text);

    static std::wstring translate(i18n::Language language, std::string_view key);
    // In the language the player sees (i18n::effectiveLanguage()).
    static std::wstring translate(std::string_view key);

    // Fills the printf-style placeholders of a translated text, in order,
    // with the arguments already written out ("%%" stays a "%"); a
    // translation never reads arguments that are not there, whatever its
    // placeholders, and a surplus placeholder becomes empty.
    static std::wstring fill(const std::wstring& text, const std::vector<std::wstring>& arguments);

    // How many texts the language's table holds.
    static size_t entryCount(i18n::Language language);
};

} // namespace Vantor
