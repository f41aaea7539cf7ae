/*
 * Copies the generated pairs of message id and creator into one factory, which lives until the
 * program ends and is handed out by reference.
 */
#include "kelto/remoteControl/KeltoInputMessages.h"

#include "kelto/remoteControl/generated/RemoteControlMessages.h"

namespace Vantor::KeltoRemoteControl {

const RemoteControl::InputMessageFactory& inputMessages()
{
    static const RemoteControl::InputMessageFactory factory = [] {
        RemoteControl::InputMessageFactory filled;
        for (const auto& [id, creator] : inputMessageCreators())
            filled.add(id, creator);
        return filled;
    }();
    return factory;
}

} // namespace Vantor::KeltoRemoteControl
