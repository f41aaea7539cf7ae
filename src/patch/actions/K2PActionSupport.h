#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace Vantor {

class K2PWriter;
class ManifestActionListener;

// What the split and pack actions share: both read game-archive properties
// from their manifest element and build an archive with the writer in a
// temporary file of the working directory.
namespace k2pAction {

using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

// The "property" children of element, in order; nothing (logged) when one
// lacks its name or its value.
std::optional<Properties> readProperties(const tinyxml2::XMLElement& element);

// The manifests name the chaining property "k2pLink"; the game reads "link".
// Properties without a name or a value are left out.
void addProperties(K2PWriter& writer, const Properties& properties);

// The writer refuses an entry name too long for its table by throwing;
// here that is false, like any other refusal.
bool beginEntry(K2PWriter& writer, const std::wstring& name);

// Reports doneInAction to listener (if any), raised to what this run already
// reported and capped at the weight: the phases' shares follow byte counts
// that only roughly add up to the weight, and listeners must see a value
// that never goes back and stays within it.
void reportClamped(ManifestActionListener* listener, float doneInAction, float weight, float& reported);

} // namespace k2pAction
} // namespace Vantor
