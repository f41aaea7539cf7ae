#pragma once

#include "ui/wx/component/ListData.h"
#include "ui/wx/component/ListDataEventListener.h"
#include "ui/wx/component/ListDataRenderer.h"
#include "ui/wx/component/ScrollingPanel.h"

#include <wx/dc.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace Vantor {

// A vertical list of entries of type T, one below the other, each drawn by
// the renderer, with a band of the separator colour (spacing pixels high)
// below each. The entry under the pointer is drawn highlighted; a
// press on an entry is told to the listener. Without a renderer the list
// shows nothing.
template <typename T>
class CustomList : public ScrollingPanel {
    static_assert(std::is_base_of_v<ListData, T>, "list entries derive from ListData");

public:
    using ScrollingPanel::ScrollingPanel;

    // The entry shows after redraw().
    void add(T entry)
    {
        entries_.push_back(std::move(entry));
        height_.reset();
    }
    void clear()
    {
        entries_.clear();
        height_.reset();
        contentChanged();
    }
    void redraw() { contentChanged(); }

    void setRenderer(std::unique_ptr<ListDataRenderer<T>> renderer)
    {
        renderer_ = std::move(renderer);
        height_.reset();
        contentChanged();
    }
    // Not owned: the listener outlives the list (the window holding it).
    void setListener(ListDataEventListener<T>* listener) { listener_ = listener; }
    void setSpacing(int pixels)
    {
        spacing_ = std::max(0, pixels);
        height_.reset();
        contentChanged();
    }
    void setSeparatorColour(const wxColour& colour)
    {
        separator_ = colour;
        Refresh();
    }

    int count() const { return static_cast<int>(entries_.size()); }
    const T& entry(int index) const { return entries_.at(index); }

    int contentHeight() const override
    {
        if (!height_) {
            int height = 0;
            for (const T& each : entries_)
                height += entryHeight(each);
            height_ = height + (entries_.empty() ? 0 : spacing_ * (count() - 1));
        }
        return *height_;
    }

    // The entry at a client line, -1 for the gaps between entries and the
    // space below the last.
    int entryAt(int clientY) const
    {
        const int y = offset() + clientY;
        int top = 0;
        for (int index = 0; index < count(); ++index) {
            const int height = entryHeight(entries_[index]);
            if (y >= top && y < top + height)
                return index;
            top += height + spacing_;
        }
        return -1;
    }

protected:
    void drawContent(wxDC& dc, const wxRect& area) override
    {
        if (!renderer_)
            return;
        const int pointed = pointedEntry(area);
        int top = -offset();
        for (int index = 0; index < count() && top <= area.GetBottom(); ++index) {
            const wxRect entryArea(area.x, top, area.width, entryHeight(entries_[index]));
            if (entryArea.GetBottom() >= area.y)
                renderer_->draw(dc, entryArea, entries_[index], index == pointed);
            if (spacing_ > 0) {
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(separator_));
                dc.DrawRectangle(area.x, entryArea.GetBottom() + 1, area.width, spacing_);
            }
            top = entryArea.GetBottom() + 1 + spacing_;
        }
    }

    void onContentPress(const wxPoint& point) override
    {
        const int index = entryAt(point.y);
        if (index < 0 || listener_ == nullptr)
            return;
        // The listener may refill the list while it handles the click.
        const T clicked = entries_[index];
        listener_->onClick(clicked);
    }

private:
    int entryHeight(const T& each) const { return renderer_ ? renderer_->height(each) : 0; }

    // The entry under the pointer as it is now (not as the last mouse event
    // said), -1 when the pointer is elsewhere.
    int pointedEntry(const wxRect& area) const
    {
        const wxPoint pointer = ScreenToClient(wxGetMousePosition());
        return area.Contains(pointer) ? entryAt(pointer.y) : -1;
    }

    std::vector<T> entries_;
    std::unique_ptr<ListDataRenderer<T>> renderer_;
    ListDataEventListener<T>* listener_ = nullptr;
    int spacing_ = 1;
    wxColour separator_{0, 0, 0};
    // The content height, worked out again only after a change.
    mutable std::optional<int> height_;
};

} // namespace Vantor
