#pragma once

#include <string>

namespace Vantor::test {

// A private X server (Debian's Xvfb) for tests that show real windows. It
// picks a free display number itself, so several test programs may run at
// once; DISPLAY names it while the object lives (WAYLAND_DISPLAY is unset, so
// the toolkit cannot go elsewhere). The server is killed and reaped by the
// destructor.
class XvfbDisplay {
public:
    // Throws std::runtime_error when Xvfb cannot be started or does not
    // answer within a few seconds.
    XvfbDisplay(int width = 1024, int height = 768);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":<number>", as DISPLAY holds it.
    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
    std::string previousDisplay_;
    bool hadDisplay_ = false;
    std::string previousWayland_;
    bool hadWayland_ = false;
};

} // namespace Vantor::test
