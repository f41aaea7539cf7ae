/*
 * Turns the tab-separated text of a signature comment into an ordered list of fields and back.
 * Reading accepts whatever text it is given, while adding refuses characters that would split a
 * field or the line, so added fields come back unchanged when the text is parsed again. Lookup by
 * key works on the list however it was filled.
 */
#include "update/TrustedComment.h"

#include <stdexcept>

namespace Vantor {

namespace {

constexpr char kSeparator = '\t';
constexpr char kAssignment = ':';

void checkPart(const std::string& part, bool isKey)
{
    // A value may hold colons, since parse splits at the first one only: "file:a:b" reads as key
    // "file" with value "a:b".
    if (part.find_first_of(isKey ? "\t\r\n:" : "\t\r\n") != std::string::npos || (isKey && part.empty()))
        throw std::invalid_argument("a trusted comment cannot hold \"" + part + "\" as a " +
                                    (isKey ? "key" : "value"));
}

} // namespace

TrustedComment TrustedComment::parse(const std::string& text)
{
    TrustedComment comment;
    size_t start = 0;
    // The <= gives a trailing tab its empty last field, and empty text one empty word.
    while (start <= text.size()) {
        size_t end = text.find(kSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        const size_t assignment = part.find(kAssignment);
        if (assignment == std::string::npos)
            comment.fields_.emplace_back(part, std::nullopt);
        else
            comment.fields_.emplace_back(part.substr(0, assignment), part.substr(assignment + 1));
        start = end + 1;
    }
    return comment;
}

TrustedComment& TrustedComment::add(const std::string& key, const std::string& value)
{
    checkPart(key, true);
    checkPart(value, false);
    fields_.emplace_back(key, value);
    return *this;
}

TrustedComment& TrustedComment::addWord(const std::string& word)
{
    checkPart(word, true);
    fields_.emplace_back(word, std::nullopt);
    return *this;
}

std::optional<std::string> TrustedComment::field(const std::string& key) const
{
    std::optional<std::string> found;
    for (const auto& [name, value] : fields_) {
        if (name != key || !value)
            continue;
        // A bare word of the same name was skipped above and does not count as a repeat.
        if (found)
            return std::nullopt;
        found = value;
    }
    return found;
}

std::string TrustedComment::text() const
{
    std::string result;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const auto& [name, value] = fields_[i];
        // By position: an empty first field keeps its separator.
        if (i > 0)
            result += kSeparator;
        result += name;
        if (value)
            result += kAssignment + *value;
    }
    return result;
}

} // namespace Vantor
