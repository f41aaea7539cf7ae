/*
 * Makes the shared icon and font on first request and hands out references to the kept objects.
 * After reset those references must not be used again. A replaced face lookup has no effect on a
 * font already made until reset is called.
 */
#include "ui/wx/ResourcesManager.h"

#include "core/config/Logger.h"
#include "ui/wx/SkinResources.h"

#include <wx/fontenum.h>

namespace Vantor {

std::optional<wxIcon> ResourcesManager::icon_;
std::optional<wxFont> ResourcesManager::font_;
ResourcesManager::FaceLookup ResourcesManager::faceLookup_;

const wxIcon& ResourcesManager::gameIcon()
{
    if (!icon_) {
        wxIcon icon;
        const wxBitmap bitmap = skinBitmap("GAME_ICON");
        if (bitmap.IsOk())
            icon.CopyFromBitmap(bitmap);
        // Kept even when the bitmap was not valid, so an empty icon is also remembered until
        // reset; the skin must be registered before the first call.
        icon_ = icon;
    }
    return *icon_;
}

const wxFont& ResourcesManager::font()
{
    if (font_)
        return *font_;
    static const wxString kFaces[] = {"Verdana", "Helvetica", "Tahoma", "DejaVu", "Arial", "FreeSans"};
    const FaceLookup known = faceLookup_ ? faceLookup_ : [](const wxString& face) {
        return wxFontEnumerator::IsValidFacename(face);
    };
    for (const wxString& face : kFaces) {
        if (known(face)) {
            font_ = wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face);
            return *font_;
        }
    }
    LOG_DEBUG(L"No valid font. Using default font.");
    font_ = wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false);
    return *font_;
}

void ResourcesManager::setFaceLookupForTesting(FaceLookup lookup)
{
    faceLookup_ = std::move(lookup);
}

void ResourcesManager::reset()
{
    icon_.reset();
    font_.reset();
}

} // namespace Vantor
