// Any text as a version read from the server or from a file: parsing never
// fails, and without a suffix the printed form parses back to an equal version.
#include "FuzzSupport.h"

#include "core/TextConversion.h"
#include "core/Version.h"

#include <cstdlib>
#include <string>

using Vantor::Version;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const std::wstring text = Vantor::utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    const Version version(text);
    if (version.components().size() < 2)
        std::abort();
    const Version again(version.toString());
    if (version.suffix().empty() && (!(again == version) || again < version || version < again))
        std::abort();
    version.toDisplayString();
    return 0;
}
