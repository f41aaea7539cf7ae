/*
 * Suggests what to write in place of an unknown word. nearestName compares the lowercased word
 * with each known name and keeps the closest one only if no other is equally close; writeInstead
 * turns that answer into advice and falls back to showing the known names. All comparisons work on
 * single bytes, and nothing is kept between calls.
 */
#include "NearestName.h"

#include <algorithm>
#include <cctype>

namespace Vantor::publish {

namespace {

std::string lowered(const std::string& text)
{
    std::string lower = text;
    // tolower takes only values of an unsigned char, and a byte of a UTF-8 character can be
    // negative as a plain char, hence the cast.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, the usual slips of a typing hand.
size_t editDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i bytes of a and the first j bytes of b, so row 0
    // and column 0 count pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap costs one step from the state two bytes back. For "nmae" and "name", d[3][3]
            // becomes d[1][1] + 1 = 1, where two substitutions would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// Short words allow one slip: two slips in a word of four letters or fewer
// reach unrelated words ("lang" and "name").
size_t allowedDistance(const std::string& word) { return word.size() <= 4 ? 1 : 2; }

} // namespace

std::optional<std::string> nearestName(const std::string& word, const std::vector<std::string>& known)
{
    const std::string lowerWord = lowered(word);
    std::optional<std::string> nearest;
    size_t best = 0;
    bool tie = false;
    for (const std::string& candidate : known) {
        const size_t distance = editDistance(lowerWord, lowered(candidate));
        // The limit depends on the known name's length, not on the length of the word typed.
        if (distance > allowedDistance(candidate))
            continue;
        if (!nearest || distance < best) {
            nearest = candidate;
            best = distance;
            // A strictly closer name settles an earlier tie. "fame" against "game" and "name"
            // stays tied at 1, so no name is returned.
            tie = false;
        } else if (distance == best) {
            tie = true;
        }
    }
    if (tie)
        return std::nullopt;
    return nearest;
}

std::string writeInstead(const std::string& word, const std::vector<std::string>& known, const std::string& before,
                         const std::string& after)
{
    if (const std::optional<std::string> nearest = nearestName(word, known))
        return "write " + before + *nearest + after;
    if (known.size() == 1)
        return "write " + before + known.front() + after;
    std::string list;
    for (const std::string& name : known)
        list += (list.empty() ? "" : ", ") + before + name + after;
    return "write one of " + list;
}

} // namespace Vantor::publish
