/*
 * Ties each image name to a pixel size, a group and a file name, and each group to a folder. The
 * path of an image is the result of skinGroupFolder for its group, a slash and its file field, so
 * GAME_ICON leads to game/game_icon.png. All of it is constant data whose string views refer to
 * literals, so the views stay valid for the whole run and nothing has to be set up before use.
 */
#pragma once

#include <array>
#include <string_view>

namespace Vantor {

// Every skin image the user interface looks up, with the size the windows
// are laid out for and the file that holds it. The skin generator draws
// exactly these files and the program embeds what it drew; a designer's
// replacement art is a generator that writes the same files. Header-only and
// free of the toolkit, so that the generator can read it too.

enum class SkinGroup { BugReport, Common, Flags, Game };

// Lets code loop over the groups, which the enum alone does not offer. A new enumerator has to be
// added here by hand, since the compiler does not notice one left out. Raising the 4 without
// adding an entry would list BugReport twice, because a missing element becomes zero, the value of
// the first enumerator.
inline constexpr std::array<SkinGroup, 4> kSkinGroups = {SkinGroup::BugReport, SkinGroup::Common,
                                                          SkinGroup::Flags, SkinGroup::Game};

// The folder of a group's files and the stem of its resource document
// ("<folder>/<folder>.xrc").
constexpr std::string_view skinGroupFolder(SkinGroup group)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a group is added. Each text names both a folder and a document: Flags stands for
    // flags/flags.xrc, and changing the text moves both.
    switch (group) {
    case SkinGroup::BugReport: return "bugreport";
    case SkinGroup::Common: return "common";
    case SkinGroup::Flags: return "flags";
    case SkinGroup::Game: return "game";
    }
    // Reached only by a value cast from outside the enumerators; the listed groups have all
    // returned above.
    return "";
}

// The rows of kSkinImages fill these fields by position, so the order of the fields is part of the
// table. Exchanging width and height would still compile and would silently turn every image that
// is not square.
struct SkinImage {
    // The key the windows ask for, which has to be unique and spelled exactly as they build it:
    // BTN_PLAY_OVER and _FR are joined at run time into BTN_PLAY_OVER_FR, so the compiler cannot
    // catch a mismatch.
    std::string_view name;
    // In pixels. The states of one button share a size, and window code may repeat it: the
    // changelog button is created at 36 by 36, like its four rows, so a change here has to be made
    // there too.
    int width;
    int height;
    // Chooses the folder, so rows that share a file must also agree on the group, as well as on
    // the size. The English and Japanese play rows do: both are 88 by 85 in Game.
    SkinGroup group;
    // Inside the group's folder. Two names may share a file (the Japanese
    // play button shows the English word).
    std::string_view file;
};

// The length follows from the rows, so one can be added without changing a count. Some rows belong
// together: each flag needs its plain name and the same name with _HOVER, and each play button
// suffix needs a DEFAULT, an OVER and a PRESSED row. BTN_PLAY_DISABLED carries no suffix and
// serves every language. A loop that writes one file per row meets btn_play_default_en.png twice,
// once for _EN and once for _JP.
inline constexpr SkinImage kSkinImages[] = {
    {"BTN_BUGREPORT_DEFAULT", 19, 19, SkinGroup::BugReport, "btn_bugreport_default.png"},
    {"BTN_BUGREPORT_OVER", 19, 19, SkinGroup::BugReport, "btn_bugreport_over.png"},

    {"NEWS_ORVANE", 28, 27, SkinGroup::Common, "news_orvane.png"},
    {"NEWS_KELTO", 28, 27, SkinGroup::Common, "news_kelto.png"},
    {"NEWS_PELLIX", 28, 27, SkinGroup::Common, "news_pellix.png"},
    {"NEWS_ARVO", 28, 27, SkinGroup::Common, "news_arvo.png"},

    {"FLAG_UK", 26, 18, SkinGroup::Flags, "flag_uk.png"},
    {"FLAG_UK_HOVER", 26, 18, SkinGroup::Flags, "flag_uk_hover.png"},
    {"FLAG_FR", 26, 18, SkinGroup::Flags, "flag_fr.png"},
    {"FLAG_FR_HOVER", 26, 18, SkinGroup::Flags, "flag_fr_hover.png"},
    {"FLAG_DE", 26, 18, SkinGroup::Flags, "flag_de.png"},
    {"FLAG_DE_HOVER", 26, 18, SkinGroup::Flags, "flag_de_hover.png"},
    {"FLAG_ES", 26, 18, SkinGroup::Flags, "flag_es.png"},
    {"FLAG_ES_HOVER", 26, 18, SkinGroup::Flags, "flag_es_hover.png"},
    {"FLAG_IT", 26, 18, SkinGroup::Flags, "flag_it.png"},
    {"FLAG_IT_HOVER", 26, 18, SkinGroup::Flags, "flag_it_hover.png"},
    {"FLAG_PT", 26, 18, SkinGroup::Flags, "flag_pt.png"},
    {"FLAG_PT_HOVER", 26, 18, SkinGroup::Flags, "flag_pt_hover.png"},
    {"FLAG_BR", 26, 18, SkinGroup::Flags, "flag_br.png"},
    {"FLAG_BR_HOVER", 26, 18, SkinGroup::Flags, "flag_br_hover.png"},
    {"FLAG_NL", 26, 18, SkinGroup::Flags, "flag_nl.png"},
    {"FLAG_NL_HOVER", 26, 18, SkinGroup::Flags, "flag_nl_hover.png"},
    {"FLAG_JP", 26, 18, SkinGroup::Flags, "flag_jp.png"},
    {"FLAG_JP_HOVER", 26, 18, SkinGroup::Flags, "flag_jp_hover.png"},
    {"FLAG_US", 26, 18, SkinGroup::Flags, "flag_us.png"},
    {"FLAG_US_HOVER", 26, 18, SkinGroup::Flags, "flag_us_hover.png"},
    {"FLAG_RU", 26, 18, SkinGroup::Flags, "flag_ru.png"},
    {"FLAG_RU_HOVER", 26, 18, SkinGroup::Flags, "flag_ru_hover.png"},

    {"GAME_ICON", 32, 32, SkinGroup::Game, "game_icon.png"},
    {"GAME_ICON_ALTERNATE", 32, 32, SkinGroup::Game, "game_icon_alternate.png"},
    {"WND_SKIN_BACKGROUND", 566, 409, SkinGroup::Game, "wnd_skin_background.png"},
    {"BTN_CLOSE_DEFAULT", 20, 19, SkinGroup::Game, "btn_close_default.png"},
    {"BTN_CLOSE_OVER", 20, 19, SkinGroup::Game, "btn_close_over.png"},
    {"BTN_CLOSE_PRESSED", 20, 19, SkinGroup::Game, "btn_close_pressed.png"},
    {"BTN_MINIMIZE_DEFAULT", 20, 19, SkinGroup::Game, "btn_minimize_default.png"},
    {"BTN_MINIMIZE_OVER", 20, 19, SkinGroup::Game, "btn_minimize_over.png"},
    {"BTN_MINIMIZE_PRESSED", 20, 19, SkinGroup::Game, "btn_minimize_pressed.png"},
    {"BTN_PLAY_DISABLED", 88, 85, SkinGroup::Game, "btn_play_disabled.png"},
    {"BTN_PLAY_DEFAULT_FR", 88, 85, SkinGroup::Game, "btn_play_default_fr.png"},
    {"BTN_PLAY_OVER_FR", 88, 85, SkinGroup::Game, "btn_play_over_fr.png"},
    {"BTN_PLAY_PRESSED_FR", 88, 85, SkinGroup::Game, "btn_play_pressed_fr.png"},
    {"BTN_PLAY_DEFAULT_EN", 88, 85, SkinGroup::Game, "btn_play_default_en.png"},
    {"BTN_PLAY_OVER_EN", 88, 85, SkinGroup::Game, "btn_play_over_en.png"},
    {"BTN_PLAY_PRESSED_EN", 88, 85, SkinGroup::Game, "btn_play_pressed_en.png"},
    {"BTN_PLAY_DEFAULT_DE", 88, 85, SkinGroup::Game, "btn_play_default_de.png"},
    {"BTN_PLAY_OVER_DE", 88, 85, SkinGroup::Game, "btn_play_over_de.png"},
    {"BTN_PLAY_PRESSED_DE", 88, 85, SkinGroup::Game, "btn_play_pressed_de.png"},
    {"BTN_PLAY_DEFAULT_ES", 88, 85, SkinGroup::Game, "btn_play_default_es.png"},
    {"BTN_PLAY_OVER_ES", 88, 85, SkinGroup::Game, "btn_play_over_es.png"},
    {"BTN_PLAY_PRESSED_ES", 88, 85, SkinGroup::Game, "btn_play_pressed_es.png"},
    {"BTN_PLAY_DEFAULT_IT", 88, 85, SkinGroup::Game, "btn_play_default_it.png"},
    {"BTN_PLAY_OVER_IT", 88, 85, SkinGroup::Game, "btn_play_over_it.png"},
    {"BTN_PLAY_PRESSED_IT", 88, 85, SkinGroup::Game, "btn_play_pressed_it.png"},
    {"BTN_PLAY_DEFAULT_PT", 88, 85, SkinGroup::Game, "btn_play_default_pt.png"},
    {"BTN_PLAY_OVER_PT", 88, 85, SkinGroup::Game, "btn_play_over_pt.png"},
    {"BTN_PLAY_PRESSED_PT", 88, 85, SkinGroup::Game, "btn_play_pressed_pt.png"},
    {"BTN_PLAY_DEFAULT_RU", 88, 85, SkinGroup::Game, "btn_play_default_ru.png"},
    {"BTN_PLAY_OVER_RU", 88, 85, SkinGroup::Game, "btn_play_over_ru.png"},
    {"BTN_PLAY_PRESSED_RU", 88, 85, SkinGroup::Game, "btn_play_pressed_ru.png"},
    {"BTN_PLAY_DEFAULT_JP", 88, 85, SkinGroup::Game, "btn_play_default_en.png"},
    {"BTN_PLAY_OVER_JP", 88, 85, SkinGroup::Game, "btn_play_over_en.png"},
    {"BTN_PLAY_PRESSED_JP", 88, 85, SkinGroup::Game, "btn_play_pressed_en.png"},
    {"BTN_OPTIONS_DEFAULT", 36, 36, SkinGroup::Game, "btn_options_default.png"},
    {"BTN_OPTIONS_DISABLED", 36, 36, SkinGroup::Game, "btn_options_disabled.png"},
    {"BTN_OPTIONS_OVER", 36, 36, SkinGroup::Game, "btn_options_over.png"},
    {"BTN_OPTIONS_PRESSED", 36, 36, SkinGroup::Game, "btn_options_pressed.png"},
    {"BTN_CHANGELOG_DEFAULT", 36, 36, SkinGroup::Game, "btn_changelog_default.png"},
    {"BTN_CHANGELOG_DISABLED", 36, 36, SkinGroup::Game, "btn_changelog_disabled.png"},
    {"BTN_CHANGELOG_OVER", 36, 36, SkinGroup::Game, "btn_changelog_over.png"},
    {"BTN_CHANGELOG_PRESSED", 36, 36, SkinGroup::Game, "btn_changelog_pressed.png"},
    {"PROGRESSBAR_BACKGROUND", 532, 17, SkinGroup::Game, "progressbar_background.png"},
    {"PROGRESSBAR_FILLING", 483, 13, SkinGroup::Game, "progressbar_filling.png"},
    {"BTN_TABBEDPANE_ACTIVE", 75, 20, SkinGroup::Game, "btn_tabbedpane_active.png"},
    {"BTN_TABBEDPANE_INACTIVE", 75, 20, SkinGroup::Game, "btn_tabbedpane_inactive.png"},
    {"BTN_TABBEDPANE_HOVER", 75, 20, SkinGroup::Game, "btn_tabbedpane_hover.png"},
    {"THUMB_TABBEDPANE", 10, 21, SkinGroup::Game, "thumb_tabbedpane.png"},
    {"BTN_SCROLLBAR_UP_DEFAULT", 12, 10, SkinGroup::Game, "btn_scrollbar_up_default.png"},
    {"BTN_SCROLLBAR_DOWN_DEFAULT", 12, 10, SkinGroup::Game, "btn_scrollbar_down_default.png"},
};

} // namespace Vantor
