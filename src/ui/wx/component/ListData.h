#pragma once

namespace Vantor {

// What every entry of a CustomList derives from.
class ListData {
public:
    virtual ~ListData() = default;
};

} // namespace Vantor
