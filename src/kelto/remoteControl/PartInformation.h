#pragma once

#include <cstdint>
#include <string>

namespace Vantor::KeltoRemoteControl {

// Where a component stands, as the game is told.
enum PartState : uint8_t {
    PART_NOT_UP_TO_DATE = 0,
    PART_BEING_UPDATED = 1,
    PART_UP_TO_DATE = 2,
};

// One component in the messages that describe parts: its name (UTF-8) and
// its state.
struct PartInformation {
    std::string name;
    uint8_t state = PART_NOT_UP_TO_DATE;

    bool operator==(const PartInformation& other) const = default;
};

} // namespace Vantor::KeltoRemoteControl
