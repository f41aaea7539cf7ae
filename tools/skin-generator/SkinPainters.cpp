/*
 * Builds the table from skin resource name to the function that draws that image. Four helpers
 * fill one map in turn, each for its own family of names, and most entries are small lambdas that
 * fix a state, symbol or country and leave only the canvas open. The names must match the
 * catalogue's spelling exactly, because images are looked up by them. Entries are stored by
 * assignment, so a repeated name would silently replace the earlier painter.
 */
#include "SkinPainters.h"

#include "ButtonArt.h"
#include "EmblemArt.h"
#include "FlagArt.h"
#include "WindowArt.h"

#include <utility>
#include <vector>

namespace Vantor::skin {

namespace {

// Keeps the name suffix and the drawn state together, so a key and its picture cannot drift apart.
struct StateName {
    const char* suffix;
    ButtonState state;
};

constexpr StateName kDefault{"DEFAULT", ButtonState::Default};
constexpr StateName kOver{"OVER", ButtonState::Over};
constexpr StateName kPressed{"PRESSED", ButtonState::Pressed};
constexpr StateName kDisabled{"DISABLED", ButtonState::Disabled};

// The word on the play button for each language code of the resource names.
constexpr std::pair<const char*, const char*> kPlayWords[] = {
    {"FR", "JOUER"}, {"EN", "PLAY"},  {"DE", "SPIELEN"}, {"ES", "JUGAR"},
    {"IT", "GIOCA"}, {"PT", "JOGAR"}, {"RU", "ИГРАТЬ"},
};

constexpr const char* kFlagCountries[] = {"UK", "FR", "DE", "ES", "IT", "PT", "BR", "NL", "JP", "US", "RU"};

using Painters = std::map<std::string, Painter, std::less<>>;

// The suffix is appended as it is, so the prefix must end with its own underscore: "BTN_CLOSE_"
// with kOver gives BTN_CLOSE_OVER.
void addButtonStates(Painters& painters, const std::string& prefix, const std::vector<StateName>& states,
                     const std::function<void(Canvas&, ButtonState)>& draw)
{
    // The painters outlive this call, so each holds its own copy of draw and of the state instead
    // of a reference.
    for (const StateName& state : states)
        painters[prefix + state.suffix] = [draw, state = state.state](Canvas& canvas) { draw(canvas, state); };
}

void addPlayButtons(Painters& painters)
{
    // The disabled look has one name for all languages, so it stays outside the loop.
    painters["BTN_PLAY_DISABLED"] = [](Canvas& canvas) { drawPlayButton(canvas, ButtonState::Disabled, ""); };
    for (const auto& [language, word] : kPlayWords) {
        for (const StateName& state : {kDefault, kOver, kPressed}) {
            // State comes before language: kOver with FR gives BTN_PLAY_OVER_FR, showing JOUER.
            // The state is copied because the list it comes from ends with the loop.
            painters[std::string("BTN_PLAY_") + state.suffix + "_" + language] =
                [state = state.state, word = word](Canvas& canvas) { drawPlayButton(canvas, state, word); };
        }
    }
}

void addFlags(Painters& painters)
{
    for (const char* country : kFlagCountries) {
        const std::string name = std::string("FLAG_") + country;
        // Copying the pointer is enough, since it refers to a string literal that lives as long as
        // the program.
        painters[name] = [country](Canvas& canvas) { drawFlag(canvas, country, false); };
        painters[name + "_HOVER"] = [country](Canvas& canvas) { drawFlag(canvas, country, true); };
    }
}

void addWindowParts(Painters& painters)
{
    painters["WND_SKIN_BACKGROUND"] = drawWindowBackground;
    addButtonStates(painters, "BTN_CLOSE_", {kDefault, kOver, kPressed},
                    [](Canvas& canvas, ButtonState state) { drawTitleButton(canvas, TitleSymbol::Close, state); });
    addButtonStates(painters, "BTN_MINIMIZE_", {kDefault, kOver, kPressed},
                    [](Canvas& canvas, ButtonState state) { drawTitleButton(canvas, TitleSymbol::Minimize, state); });
    // Just two states are registered here, so a lookup of BTN_BUGREPORT_PRESSED finds no painter.
    addButtonStates(painters, "BTN_BUGREPORT_", {kDefault, kOver}, drawBugReportButton);
    addButtonStates(painters, "BTN_OPTIONS_", {kDefault, kDisabled, kOver, kPressed},
                    [](Canvas& canvas, ButtonState state) { drawRoundButton(canvas, RoundSymbol::Gear, state); });
    addButtonStates(painters, "BTN_CHANGELOG_", {kDefault, kDisabled, kOver, kPressed},
                    [](Canvas& canvas, ButtonState state) { drawRoundButton(canvas, RoundSymbol::Document, state); });
    painters["PROGRESSBAR_BACKGROUND"] = drawProgressBackground;
    painters["PROGRESSBAR_FILLING"] = drawProgressFilling;
    painters["BTN_TABBEDPANE_ACTIVE"] = [](Canvas& canvas) { drawTab(canvas, TabState::Active); };
    painters["BTN_TABBEDPANE_INACTIVE"] = [](Canvas& canvas) { drawTab(canvas, TabState::Inactive); };
    painters["BTN_TABBEDPANE_HOVER"] = [](Canvas& canvas) { drawTab(canvas, TabState::Hover); };
    painters["THUMB_TABBEDPANE"] = drawScrollThumb;
    painters["BTN_SCROLLBAR_UP_DEFAULT"] = [](Canvas& canvas) { drawScrollArrow(canvas, true); };
    painters["BTN_SCROLLBAR_DOWN_DEFAULT"] = [](Canvas& canvas) { drawScrollArrow(canvas, false); };
}

void addEmblems(Painters& painters)
{
    painters["NEWS_ORVANE"] = [](Canvas& canvas) { drawNewsIcon(canvas, NewsEmblem::Star); };
    painters["NEWS_KELTO"] = [](Canvas& canvas) { drawNewsIcon(canvas, NewsEmblem::Shield); };
    painters["NEWS_PELLIX"] = [](Canvas& canvas) { drawNewsIcon(canvas, NewsEmblem::Crystal); };
    painters["NEWS_ARVO"] = [](Canvas& canvas) { drawNewsIcon(canvas, NewsEmblem::Swords); };
    painters["GAME_ICON"] = [](Canvas& canvas) { drawGameIcon(canvas, false); };
    painters["GAME_ICON_ALTERNATE"] = [](Canvas& canvas) { drawGameIcon(canvas, true); };
}

} // namespace

const std::map<std::string, Painter, std::less<>>& skinPainters()
{
    // Built on the first call, once even with several threads, and kept until the program ends, so
    // callers may hold on to the reference.
    static const Painters painters = [] {
        Painters all;
        addPlayButtons(all);
        addFlags(all);
        addWindowParts(all);
        addEmblems(all);
        return all;
    }();
    return painters;
}

} // namespace Vantor::skin
