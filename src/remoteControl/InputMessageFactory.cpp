#include "remoteControl/InputMessageFactory.h"

#include "kelto/remoteControl/generated/RemoteControlMessages.h"

namespace Vantor::RemoteControl {

const InputMessageFactory& InputMessageFactory::instance()
{
    // Filled once, on first use, by whichever thread comes first.
    static const InputMessageFactory factory = [] {
        InputMessageFactory filled;
        for (const auto& [id, creator] : KeltoRemoteControl::inputMessageCreators())
            filled.add(id, creator);
        return filled;
    }();
    return factory;
}

std::shared_ptr<io::InputMessage> InputMessageFactory::create(uint16_t id, const uint8_t* payload,
                                                              uint32_t length) const
{
    auto found = creators_.find(id);
    if (found == creators_.end())
        return nullptr;
    return found->second(id, payload, length);
}

} // namespace Vantor::RemoteControl
