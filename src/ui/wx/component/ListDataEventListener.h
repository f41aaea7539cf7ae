#pragma once

namespace Vantor {

// Hears about clicks on the entries of a CustomList<T>.
template <typename T>
class ListDataEventListener {
public:
    virtual ~ListDataEventListener() = default;
    virtual void onClick(const T& entry) = 0;
};

} // namespace Vantor
