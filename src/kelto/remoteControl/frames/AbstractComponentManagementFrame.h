#pragma once

#include "kelto/remoteControl/generated/DownloadGetCurrentSpeedRequest.h"
#include "kelto/remoteControl/generated/DownloadPart.h"
#include "kelto/remoteControl/generated/DownloadSetSpeedRequest.h"
#include "kelto/remoteControl/generated/GetPartInfo.h"
#include "kelto/remoteControl/generated/GetPartsList.h"
#include "remoteControl/MessageFrame.h"

namespace Vantor::KeltoRemoteControl {

// The component requests of the game: each request message goes to its own
// handler; any other message is left to the connection's other frames.
class AbstractComponentManagementFrame : public RemoteControl::MessageFrame {
public:
    ~AbstractComponentManagementFrame() override = default;
    void onConnectionClosed() override = 0;
    bool process(const io::InputMessage& message) override;

    virtual bool onGetPartsList(const GetPartsList& message) = 0;
    virtual bool onDownloadPart(const DownloadPart& message) = 0;
    virtual bool onGetPartInfo(const GetPartInfo& message) = 0;
    virtual bool onGetCurrentSpeed(const DownloadGetCurrentSpeedRequest& message) = 0;
    virtual bool onSetSpeed(const DownloadSetSpeedRequest& message) = 0;
};

} // namespace Vantor::KeltoRemoteControl
