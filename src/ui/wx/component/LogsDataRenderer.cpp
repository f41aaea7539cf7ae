/*
 * Draws log entries as single lines of text. The constructor measures the line height once, from
 * font_, which must therefore stay declared before lineHeight_; height returns that value for each
 * entry.
 */
#include "ui/wx/component/LogsDataRenderer.h"

#include "ui/wx/ResourcesManager.h"

#include "ui/wx/component/FontMetrics.h"

#include <wx/dc.h>

namespace Vantor {

LogsDataRenderer::LogsDataRenderer()
    : font_(withPointSize(ResourcesManager::font(), kFontPoints))
    , lineHeight_(lineHeight(font_))
{
}

int LogsDataRenderer::height(const LogsData&)
{
    return lineHeight_;
}

void LogsDataRenderer::draw(wxDC& dc, const wxRect& area, const LogsData& entry, bool)
{
    dc.SetFont(font_);
    dc.SetTextForeground(entry.colour);
    dc.DrawText(entry.text, area.x + kIndent, area.y);
}

} // namespace Vantor
