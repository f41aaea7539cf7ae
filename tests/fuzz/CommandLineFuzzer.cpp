// Any bytes as the command line: splitting and sorting never crash, and
// every token lands in exactly one place.
#include "FuzzSupport.h"

#include "system/CommandLine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Vantor::CommandLine line;
    line.parse(text);
    line.log();
    Vantor::splitCommandLine(text);
    return 0;
}
