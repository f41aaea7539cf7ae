#pragma once

#include <wx/font.h>
#include <wx/icon.h>

#include <functional>
#include <optional>

namespace Vantor {

// What every window shares: the game icon and the user-interface font, each
// made once (after the skin is registered) and kept. User-interface thread
// only.
class ResourcesManager {
public:
    // The icon made from the skin image GAME_ICON.
    static const wxIcon& gameIcon();
    // The first of Verdana, Helvetica, Tahoma, DejaVu, Arial, FreeSans that
    // the system knows, at 10 points, normal style and weight; the default
    // face at 10 points when it knows none of them.
    static const wxFont& font();

    // Whether the system knows a face name; tests replace it to play a
    // system without the usual faces. Empty: the toolkit's own list.
    using FaceLookup = std::function<bool(const wxString&)>;
    static void setFaceLookupForTesting(FaceLookup lookup);
    // Forgets the icon and the font, so they are made again on next use.
    static void reset();

private:
    static std::optional<wxIcon> icon_;
    static std::optional<wxFont> font_;
    static FaceLookup faceLookup_;
};

} // namespace Vantor
