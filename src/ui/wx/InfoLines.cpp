/*
 * Keeps the status lines in the order their keys first appeared: a known key is rewritten where it
 * stands, a new one goes to the end, and append merely makes up a key for set.
 */
#include "ui/wx/InfoLines.h"

#include <algorithm>

namespace Vantor {

void InfoLines::set(const std::wstring& key, const std::wstring& text, int style)
{
    const auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.key == key; });
    if (found != lines_.end()) {
        found->text = text;
        found->style = style;
        return;
    }
    lines_.push_back({key, text, style});
}

void InfoLines::append(const std::wstring& text, int style)
{
    set(std::wstring(L"key") + nextKey_, text, style);
    nextKey_ = nextKey_ == L'z' ? L'a' : static_cast<wchar_t>(nextKey_ + 1);
}

void InfoLines::clear()
{
    lines_.clear();
    nextKey_ = L'a';
}

} // namespace Vantor
