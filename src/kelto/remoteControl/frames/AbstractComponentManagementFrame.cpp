/*
 * Tries the message against each component request in turn and returns the answer of the handler
 * that matches, or false when none does.
 */
#include "kelto/remoteControl/frames/AbstractComponentManagementFrame.h"

namespace Vantor::KeltoRemoteControl {

namespace {

// The identifier says which class the factory made.
template <class Message>
const Message* as(const io::InputMessage& message)
{
    // The cast is tried only when the id matches. An object that has the id but another class
    // gives null, and process() goes on to the next request.
    return message.getId() == Message::kId ? dynamic_cast<const Message*>(&message) : nullptr;
}

} // namespace

bool AbstractComponentManagementFrame::process(const io::InputMessage& message)
{
    if (const auto* request = as<GetPartsList>(message))
        return onGetPartsList(*request);
    if (const auto* request = as<DownloadPart>(message))
        return onDownloadPart(*request);
    if (const auto* request = as<GetPartInfo>(message))
        return onGetPartInfo(*request);
    if (const auto* request = as<DownloadGetCurrentSpeedRequest>(message))
        return onGetCurrentSpeed(*request);
    if (const auto* request = as<DownloadSetSpeedRequest>(message))
        return onSetSpeed(*request);
    return false;
}

} // namespace Vantor::KeltoRemoteControl
