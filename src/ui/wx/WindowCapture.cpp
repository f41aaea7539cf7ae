#include "ui/wx/WindowCapture.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/window.h>

namespace Vantor {

std::string captureWindowAsPng(const wxWindow& window)
{
    const wxRect area = window.GetScreenRect();
    if (area.IsEmpty())
        return {};
    // The screen, not the window's own drawing: what the player saw,
    // dialogs on top included.
    wxBitmap picture(area.GetWidth(), area.GetHeight());
    {
        wxMemoryDC memory(picture);
        wxScreenDC screen;
        if (!memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY()))
            return {};
    }
    wxMemoryOutputStream png;
    if (!picture.ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG))
        return {};
    std::string bytes(png.GetSize(), '\0');
    png.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

} // namespace Vantor
