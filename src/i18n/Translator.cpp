/*
 * Stores interface texts in one sorted map per language and looks them up by key. Texts go in
 * through setText, which widens and expands each one once, so a lookup only copies a finished
 * string. translate picks the map, and fill can then put arguments into the string it returned.
 */
#include "i18n/Translator.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/LanguageTables.h"

#include <array>
#include <cwchar>
#include <functional>
#include <map>

namespace Vantor {

namespace {

using Table = std::map<std::string, std::wstring, std::less<>>;

// One table per language value that has a code, LANG_EN to LANG_RU.
constexpr size_t kTableCount = i18n::LANG_UNKNOWN;

std::array<Table, kTableCount>& tables()
{
    static std::array<Table, kTableCount> instance;
    return instance;
}

Table* tableOf(i18n::Language language)
{
    // A negative value becomes a huge index in the unsigned cast, so one comparison rejects it
    // together with LANG_UNKNOWN (9).
    const auto index = static_cast<size_t>(language);
    return index < kTableCount ? &tables()[index] : nullptr;
}

} // namespace

void Translator::fillTables()
{
    // Emptied first, so that a key added earlier by setText but absent from the built-in texts
    // does not survive a refill.
    for (Table& table : tables())
        table.clear();
    for (const i18n::BuiltInText& text : i18n::builtInTexts())
        setText(text.language, text.key, text.utf8Text);
}

void Translator::setText(i18n::Language language, std::string_view key, std::string_view utf8Text)
{
    Table* table = tableOf(language);
    if (table == nullptr)
        return;
    (*table)[std::string(key)] = VantorConfiguration::getInstance()->expand(utf8ToWide(utf8Text));
}

std::wstring Translator::translate(i18n::Language language, std::string_view key)
{
    // There are no Dutch texts: Dutch players read English, and that is no fault.
    if (language == i18n::LANG_NL)
        language = i18n::kDefaultLanguage;

    if (const Table* table = tableOf(language)) {
        // The map's std::less<> comparator accepts the string_view itself, so no temporary
        // std::string is built.
        const auto found = table->find(key);
        if (found != table->end())
            return found->second;
    }
    if (language == i18n::kDefaultLanguage) {
        LOG_ERROR(L"Translation in default language not found for %s. Returning key", utf8ToWide(key));
        return utf8ToWide(key);
    }
    LOG_ERROR(L"Translation not found for %s. Using default language", utf8ToWide(key));
    // Recurses at most once: the second call has the default language, and both of its outcomes
    // return above.
    return translate(i18n::kDefaultLanguage, key);
}

std::wstring Translator::translate(std::string_view key)
{
    return translate(i18n::effectiveLanguage(), key);
}

size_t Translator::entryCount(i18n::Language language)
{
    const Table* table = tableOf(language);
    return table == nullptr ? 0 : table->size();
}

// With the arguments "CPU" and "5", "%s: %d%%" becomes "CPU: 5%".
std::wstring Translator::fill(const std::wstring& text, const std::vector<std::wstring>& arguments)
{
    std::wstring result;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        if (text[i + 1] == L'%') {
            result += L'%';
            ++i;
            continue;
        }
        // Flags, width, precision and length, then the conversion letter.
        size_t end = i + 1;
        while (end < text.size() && std::wcschr(L"-+ #0123456789.lhzjtLq", text[end]) != nullptr)
            ++end;
        // Without a conversion letter only the '%' is copied and the scan resumes right after it,
        // so "5% by" stays whole. In "5% of" the space counts as a flag and the 'o' as a
        // conversion, so such a text must write "%%".
        if (end >= text.size() || std::wcschr(L"diouxXeEfFgGsSc", text[end]) == nullptr) {
            result += text[i];
            continue;
        }
        result += next < arguments.size() ? arguments[next] : std::wstring();
        ++next;
        i = end;
    }
    return result;
}

} // namespace Vantor
