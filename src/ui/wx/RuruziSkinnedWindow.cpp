/*
 * Gives the generic window its news icons and the play button's images, and adds the changelog
 * button. The constructor prepares its own images and button before it calls build, which leads
 * back into the overrides here. Each language change looks up the changelog address again, and
 * that address decides both whether the button is enabled and what a click opens.
 */
#include "ui/wx/RuruziSkinnedWindow.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "i18n/Translator.h"
#include "platform/WebBrowser.h"
#include "ui/wx/SkinLayout.h"
#include "ui/wx/SkinResources.h"
#include "ui/wx/component/TransparentBitmapButton.h"

namespace Vantor {

namespace {

// The suffix of the play button's images for a language; Japanese players
// see the English word, as do languages without images of their own.
std::wstring playImageSuffix(i18n::Language language)
{
    switch (language) {
    case i18n::LANG_FR:
        return L"_FR";
    case i18n::LANG_ES:
        return L"_ES";
    case i18n::LANG_DE:
        return L"_DE";
    case i18n::LANG_IT:
        return L"_IT";
    case i18n::LANG_PT:
        return L"_PT";
    case i18n::LANG_JA:
        return L"_JP";
    case i18n::LANG_RU:
        return L"_RU";
    default:
        return L"_EN";
    }
}

} // namespace

RuruziSkinnedWindow::RuruziSkinnedWindow(SkinnedWindowOwner& owner, PlayGuard::Clock clock)
    : GenericSkinnedWindow(owner, std::move(clock))
{
    // Only categories with an icon of their own are entered; newsCategoryIcon gives the others
    // otherNewsIcon_.
    newsIcons_[CATEGORY_PELLIX] = skinBitmap("NEWS_PELLIX");
    newsIcons_[CATEGORY_KELTO] = skinBitmap("NEWS_KELTO");
    newsIcons_[CATEGORY_ARENA] = skinBitmap("NEWS_ARVO");
    otherNewsIcon_ = skinBitmap("NEWS_ORVANE");

    // The button is a child of this window, which destroys it, so the plain pointer is never
    // deleted here.
    changelogButton_ = new TransparentBitmapButton(
        this, ID_CHANGELOG, wxPoint(SkinLayout::kChangelogButton.x, SkinLayout::kChangelogButton.y), wxSize(36, 36));
    changelogButton_->setNormal(skinBitmap("BTN_CHANGELOG_DEFAULT"));
    changelogButton_->setHover(skinBitmap("BTN_CHANGELOG_OVER"));
    changelogButton_->setPressed(skinBitmap("BTN_CHANGELOG_PRESSED"));
    changelogButton_->setDisabled(skinBitmap("BTN_CHANGELOG_DISABLED"));
    changelogButton_->Bind(wxEVT_BUTTON, &RuruziSkinnedWindow::onChangelogButton, this);
    // Must stay last: the first onLanguageChanged uses changelogButton_. The call also cannot move
    // into the base constructor, where the overrides of this class are not yet in effect.
    build();
}

GenericSkinnedWindow::PlayImages RuruziSkinnedWindow::playButtonImages(i18n::Country, i18n::Language language)
{
    // The suffix completes the catalogue name, so French gives BTN_PLAY_DEFAULT_FR; the country
    // plays no part.
    const std::wstring suffix = playImageSuffix(language);
    return {skinBitmap(L"BTN_PLAY_DEFAULT" + suffix), skinBitmap(L"BTN_PLAY_OVER" + suffix),
            skinBitmap(L"BTN_PLAY_PRESSED" + suffix)};
}

void RuruziSkinnedWindow::onLanguageChanged(i18n::Country country)
{
    GenericSkinnedWindow::onLanguageChanged(country);
    changelogAddress_ = VantorConfiguration::getInstance()->changelogUrl(i18n::currentLanguageCode());
    changelogButton_->enable(!changelogAddress_.empty());
    if (!changelogAddress_.empty())
        changelogButton_->SetToolTip(Translator::translate("I18N_CHANGELOG"));
}

wxBitmap RuruziSkinnedWindow::newsCategoryIcon(NewsCategory category, const OrvaneRssItem&)
{
    // Uses find because operator[] would insert an empty bitmap for an unknown category.
    const auto found = newsIcons_.find(category);
    return found != newsIcons_.end() ? found->second : otherNewsIcon_;
}

void RuruziSkinnedWindow::onChangelogButton(wxCommandEvent&)
{
    // An empty address ends the test early, so the warning is logged only after a failed attempt
    // to open the browser.
    if (!changelogAddress_.empty() && !platform::openInWebBrowser(wideToUtf8(changelogAddress_)))
        LOG_WARN(L"Unable to open the changelog in a browser");
}

} // namespace Vantor
