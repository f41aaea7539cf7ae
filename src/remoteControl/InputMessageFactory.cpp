/*
 * Runs the creator registered for an identifier; null means that there is none or that the creator
 * itself gave nothing.
 */
#include "remoteControl/InputMessageFactory.h"

namespace Vantor::RemoteControl {

std::shared_ptr<io::InputMessage> InputMessageFactory::create(uint16_t id, const uint8_t* payload,
                                                              uint32_t length) const
{
    auto found = creators_.find(id);
    if (found == creators_.end())
        return nullptr;
    return found->second(id, payload, length);
}

} // namespace Vantor::RemoteControl
