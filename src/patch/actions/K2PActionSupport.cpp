/*
 * Holds the steps that the archive-building actions have in common. A caller reads the properties
 * once from its manifest element, then hands the resulting list to the writer. Entry refusals come
 * back as a plain boolean, and progress passes through a running maximum that the caller keeps
 * between calls.
 */
#include "patch/actions/K2PActionSupport.h"

#include "archive/k2p/K2PWriter.h"
#include "core/config/Logger.h"
#include "patch/ManifestActionListener.h"
#include "patch/ManifestXml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Vantor::k2pAction {

std::optional<Properties> readProperties(const tinyxml2::XMLElement& element)
{
    Properties properties;
    for (const tinyxml2::XMLElement* property = element.FirstChildElement("property"); property != nullptr;
         property = property->NextSiblingElement("property")) {
        const std::optional<std::wstring> name = ManifestXml::attribute(*property, "name");
        if (!name) {
            LOG_ERROR(L"Dest archive property without name in SplitArchive action");
            return std::nullopt;
        }
        const std::optional<std::wstring> value = ManifestXml::attribute(*property, "value");
        if (!value) {
            LOG_ERROR(L"Dest archive property without value in SplitArchive action");
            return std::nullopt;
        }
        properties.emplace_back(*name, *value);
    }
    return properties;
}

void addProperties(K2PWriter& writer, const Properties& properties)
{
    // An empty name or value is dropped silently here, whereas a missing attribute has already
    // made readProperties reject the whole element.
    for (const auto& [name, value] : properties) {
        if (name.empty() || value.empty())
            continue;
        writer.addProperty(name == L"k2pLink" ? L"link" : name, value);
    }
}

bool beginEntry(K2PWriter& writer, const std::wstring& name)
{
    try {
        return writer.beginEntry(name);
    } catch (const std::exception&) {
        return false;
    }
}

void reportClamped(ManifestActionListener* listener, float doneInAction, float weight, float& reported)
{
    if (listener == nullptr || !std::isfinite(doneInAction))
        return;
    // With weight 10 and 6 already reported, a value of 4 reports 6 again and 12 reports 10.
    // Without the finite check above, positive infinity would become the full weight and stay
    // there for the rest of the run.
    reported = std::max(reported, std::min(doneInAction, weight));
    listener->onActionProgress(reported, weight);
}

} // namespace Vantor::k2pAction
