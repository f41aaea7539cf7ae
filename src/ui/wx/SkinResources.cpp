#include "ui/wx/SkinResources.h"

#include <wx/xrc/xmlres.h>

namespace Vantor {

wxBitmap skinBitmap(const wxString& name)
{
    return wxXmlResource::Get()->LoadBitmap(name);
}

} // namespace Vantor
