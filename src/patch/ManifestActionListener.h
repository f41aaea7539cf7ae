#pragma once

namespace Vantor {

// Hears of the progress inside one long action, on the installing thread.
class ManifestActionListener {
public:
    virtual ~ManifestActionListener() = default;
    // doneInAction runs from 0 to actionWeight.
    virtual void onActionProgress(float doneInAction, float actionWeight) = 0;
};

} // namespace Vantor
