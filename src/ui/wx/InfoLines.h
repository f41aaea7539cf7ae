#pragma once

#include <string>
#include <vector>

namespace Vantor {

// The window's status lines: each has a key, a text and a style. Fixed keys
// ("maininfo", "sizeinfo", ...) are replaced in place; appended lines take
// "key" followed by a letter that runs from a to z and then starts again,
// so the 27th appended line after a clearing replaces the first.
class InfoLines {
public:
    struct Line {
        std::wstring key;
        std::wstring text;
        int style = 0;
        bool operator==(const Line&) const = default;
    };

    // Replaces the line with that key, or adds it at the end.
    void set(const std::wstring& key, const std::wstring& text, int style);
    void append(const std::wstring& text, int style);
    void clear();

    const std::vector<Line>& lines() const { return lines_; }

private:
    std::vector<Line> lines_;
    wchar_t nextKey_ = L'a';
};

} // namespace Vantor
