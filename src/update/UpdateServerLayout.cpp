/*
 * Composes each address from the configuration singleton at every call and caches nothing, so a
 * changed property shows in the next address asked for. Nothing is downloaded here.
 */
#include "update/UpdateServerLayout.h"

#include "core/config/VantorConfiguration.h"

namespace Vantor {

std::wstring UpdateServerLayout::definitionsUrl(const Version& version, bool fantomas)
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    const std::wstring base = configuration.getProperty(L"UPDATE_URL") + L"/" +
                              configuration.getProperty(L"GAME_INTERNAL_NAME") + L"_" + version.toString();
    // With GAME_INTERNAL_NAME "game" and a version whose text is 1.2, the name ends as
    // game_1.2.xml, or game_1.2_fantomas.xml.
    return base + (fantomas ? L"_fantomas.xml" : L".xml");
}

std::wstring UpdateServerLayout::deprecatedVersionsUrl()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    return configuration.expand(configuration.getProperty(L"UPDATE_LISTOFDEPRECATED_URL"));
}

std::wstring UpdateServerLayout::resetFiltersUrl()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    return configuration.expand(configuration.getProperty(L"UPDATE_RESETFILTER_URL"));
}

} // namespace Vantor
