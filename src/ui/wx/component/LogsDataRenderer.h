#pragma once

#include "ui/wx/component/ListDataRenderer.h"
#include "ui/wx/component/LogsData.h"

#include <wx/font.h>

namespace Vantor {

// Draws a status line: its text in the normal weight at 8 points, in the
// line's colour.
class LogsDataRenderer : public ListDataRenderer<LogsData> {
public:
    LogsDataRenderer();

    int height(const LogsData& entry) override;
    void draw(wxDC& dc, const wxRect& area, const LogsData& entry, bool highlighted) override;

private:
    static constexpr int kFontPoints = 8;
    // Keeps the text off the list's left edge.
    static constexpr int kIndent = 2;

    wxFont font_;
    int lineHeight_;
};

} // namespace Vantor
