#pragma once

#include "support/wx/TestSkin.h"
#include "support/wx/WxTestSupport.h"
#include "ui/wx/component/SkinnedBackground.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

namespace Vantor::test {

// A skin whose every pixel tells where it is: red is x and green is y
// (modulo 256), so a widget that draws the wrong part of it shows.
class PatternedPanel : public wxPanel, public SkinnedBackground {
public:
    static constexpr unsigned char kBlue = 77;

    explicit PatternedPanel(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}

    static wxColour at(const wxPoint& point)
    {
        return wxColour(static_cast<unsigned char>(point.x), static_cast<unsigned char>(point.y), kBlue);
    }

    void drawBackground(wxDC& dc, const wxRect& areaInParent) override
    {
        wxImage image(areaInParent.GetSize());
        for (int y = 0; y < areaInParent.height; ++y) {
            for (int x = 0; x < areaInParent.width; ++x) {
                const wxColour colour = at(areaInParent.GetTopLeft() + wxPoint(x, y));
                image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
            }
        }
        dc.DrawBitmap(wxBitmap(image), 0, 0);
    }
};

// A shown, borderless main window at a known place on the private X
// server, filled by a patterned panel that the widgets go on.
class WidgetTest : public ::testing::Test {
protected:
    static inline const wxPoint kFramePosition{40, 40};
    static inline const wxSize kFrameSize{640, 480};

    void SetUp() override
    {
        TestSkin::install();
        frame_ = new wxFrame(nullptr, wxID_ANY, "widgets", kFramePosition, kFrameSize, wxBORDER_NONE);
        panel_ = new PatternedPanel(frame_);
        frame_->Show();
        ASSERT_TRUE(pumpUntil([this] { return frame_->IsShownOnScreen(); }));
        parkPointer();
    }

    void TearDown() override
    {
        parkPointer();
        frame_->Destroy();
        pumpEvents();
    }

    // What a widget's render() draws, read back as pixels.
    template <typename Widget>
    static wxImage picture(Widget& widget)
    {
        wxBitmap bitmap(widget.GetClientSize());
        {
            wxMemoryDC dc(bitmap);
            widget.render(dc);
        }
        return bitmap.ConvertToImage();
    }

    // Real pointer input through the X server's test extension.
    void moveTo(wxWindow& window, const wxPoint& point)
    {
        simulator_.MouseMove(window.ClientToScreen(point));
        pumpEvents();
    }
    void clickAt(wxWindow& window, const wxPoint& point)
    {
        moveTo(window, point);
        simulator_.MouseClick();
        pumpEvents();
    }
    // Somewhere on no widget: the top-left corner of the screen, outside
    // the main window.
    void parkPointer()
    {
        simulator_.MouseMove(wxPoint(1, 1));
        pumpEvents();
    }

    wxFrame* frame_ = nullptr;
    PatternedPanel* panel_ = nullptr;
    wxUIActionSimulator simulator_;
};

} // namespace Vantor::test
