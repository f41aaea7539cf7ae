#pragma once

#include "core/Version.h"

#include <string>

namespace Vantor {

// What an installation asks of the program that runs it. The manifest's
// actions change the installed files themselves; anything beyond them goes
// through this port, which the caller of Manifest::install provides, so the
// installer never reaches up to the update engine or the front end.
class InstallerPort {
public:
    virtual ~InstallerPort() = default;

    // Records a component an archive brings, at its version, where the
    // program keeps its components; false when it could not be recorded.
    virtual bool registerComponent(const std::wstring& name, const Version& version) = 0;
    // The installation needs the machine restarted once it has ended.
    virtual void requestSystemRestart() = 0;
};

} // namespace Vantor
