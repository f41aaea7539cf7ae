#pragma once

#include "support/ChildProcess.h"
#include "support/wx/WxTestSupport.h"

#include <wx/gdicmn.h>
#include <wx/taskbar.h>

#include <signal.h>

namespace Vantor::test {

// A notification area (Debian's trayer) on the test's X server, up from
// construction until the object ends: a 40-pixel bar centred on the
// screen's bottom edge that grows with the icons it holds.
class TrayHost {
public:
    TrayHost()
        : process_("/usr/bin/trayer",
                   {"--edge", "bottom", "--align", "center", "--widthtype", "request", "--height", "40",
                    "--transparent", "false", "--tint", "0x303030"},
                   {})
    {
    }
    ~TrayHost()
    {
        process_.kill(SIGTERM);
        process_.wait(std::chrono::seconds(5));
        // The next test must not find this one's area still announced.
        pumpUntil([] { return !wxTaskBarIcon::IsAvailable(); });
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Whether the area announced itself on the display.
    static bool waitUntilReady() { return pumpUntil([] { return wxTaskBarIcon::IsAvailable(); }); }

    // Where the area shows the one icon it holds.
    static wxPoint iconCentre()
    {
        const wxSize screen = wxGetDisplaySize();
        return {screen.GetWidth() / 2, screen.GetHeight() - 20};
    }

private:
    ChildProcess process_;
};

} // namespace Vantor::test
