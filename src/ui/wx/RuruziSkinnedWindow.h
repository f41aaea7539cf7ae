#pragma once

#include "ui/wx/GenericSkinnedWindow.h"

#include <map>
#include <string>

namespace Vantor {

class BitmapButton;

// The window the program shows: the generic window with the news category
// icons, the play button's word in each language and the changelog button.
class RuruziSkinnedWindow : public GenericSkinnedWindow {
public:
    explicit RuruziSkinnedWindow(SkinnedWindowOwner& owner, PlayGuard::Clock clock = {});

    // Empty when no changelog is published for the language.
    const std::wstring& changelogAddress() const { return changelogAddress_; }

protected:
    PlayImages playButtonImages(i18n::Country country, i18n::Language language) override;
    void onLanguageChanged(i18n::Country country) override;
    wxBitmap newsCategoryIcon(NewsCategory category, const OrvaneRssItem& item) override;
    void afterBuild() override {}

private:
    void onChangelogButton(wxCommandEvent& event);

    BitmapButton* changelogButton_;
    std::map<NewsCategory, wxBitmap> newsIcons_;
    wxBitmap otherNewsIcon_;
    std::wstring changelogAddress_;
};

} // namespace Vantor
