// Any bytes as the manifest of a downloaded archive: loading must never
// crash, and a manifest that loads must describe every action it built and
// weigh what it says it weighs. Nothing is installed.
#include "FuzzSupport.h"

#include "patch/Manifest.h"
#include "patch/ManifestAction.h"

#include <boost/filesystem/fstream.hpp>

#include <cmath>
#include <cstdlib>

using namespace Vantor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const boost::filesystem::path path = fuzz::scratchDirectory() / "manifest.xml";
    {
        boost::filesystem::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Manifest manifest;
    if (!manifest.load(path))
        return 0;
    float weight = 0.0f;
    for (const auto& action : manifest.actions()) {
        if (!action)
            std::abort();
        action->describe();
        typeName(action->type());
        weight += action->weight();
    }
    if (weight != manifest.totalWeight())
        std::abort();
    return 0;
}
