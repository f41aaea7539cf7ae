#pragma once

namespace Vantor {

// Hears of a manifest's installation progress, on the installing thread.
// The figures are action weights, not percentages: the listener divides.
class ManifestInstallationListener {
public:
    virtual ~ManifestInstallationListener() = default;
    virtual void onInstallationProgress(float doneWeight, float totalWeight) = 0;
};

} // namespace Vantor
