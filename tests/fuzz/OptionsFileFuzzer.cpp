// Any bytes as the player's options file: loading, reading every kind of
// value, changing one and saving must never crash, and what was saved must
// load back with the value that was set.
#include "FuzzSupport.h"

#include "core/Options.h"

#include <cstdlib>
#include <fstream>

using Vantor::Options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const auto file = Vantor::fuzz::scratchDirectory() / "vantor.xml";
    {
        std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    Options::deleteInstance();
    Options& options = *Options::getInstance();
    options.setFilePath(file);
    options.load();
    for (const char* key : {"Setup.language", "Proxy.proxy-port", "Proxy.proxy-password", "Proxy", "a.b/c", ""}) {
        options.getBool(key, false);
        options.getInt(key, 0);
        options.getShort(key, 0);
        options.getUnsignedShort(key, 0);
        options.getString(key, "");
        options.getScrambledString(key, "");
    }
    options.setUnsignedShort("Setup.language", 7);
    if (!options.save())
        std::abort();
    Options::deleteInstance();
    Options& reloaded = *Options::getInstance();
    reloaded.setFilePath(file);
    reloaded.load();
    if (reloaded.getUnsignedShort("Setup.language", 0) != 7)
        std::abort();
    Options::deleteInstance();
    return 0;
}
