#pragma once

#include "ui/wx/component/ListData.h"

#include <wx/colour.h>

#include <string>

namespace Vantor {

// One status line of the log list.
class LogsData : public ListData {
public:
    LogsData() = default;
    LogsData(std::wstring text, wxColour colour)
        : text(std::move(text))
        , colour(colour)
    {
    }

    std::wstring text;
    wxColour colour{255, 255, 255};
};

} // namespace Vantor
