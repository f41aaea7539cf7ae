#pragma once

#include <memory>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

namespace Vantor {

class PatchDefinition;

// Reads definitions of format "1.1": an updater element and a game element
// holding the game version and the components. Each call of parse builds a
// new definition; the parser keeps nothing between calls.
//
// Runs on the planning thread and checks it for interruption at the game,
// at each component, patch and archive; boost::thread_interrupted leaves
// parse as it is.
class PatchDefinitionV2Parser {
public:
    // The system whose updater build and archives are taken: on this build,
    // the platform's name as the update server writes it.
    static std::string hostSystemName();

    explicit PatchDefinitionV2Parser(std::string systemName = hostSystemName());
    virtual ~PatchDefinitionV2Parser();
    PatchDefinitionV2Parser(const PatchDefinitionV2Parser&) = delete;
    PatchDefinitionV2Parser& operator=(const PatchDefinitionV2Parser&) = delete;

    virtual bool parseUpdater(const tinyxml2::XMLElement* updaterElement, PatchDefinition& definition);
    virtual bool parseGame(const tinyxml2::XMLElement* gameElement, PatchDefinition& definition);
    // Reads the component children of parentElement; shared by both formats.
    virtual bool parseComponents(const tinyxml2::XMLElement* parentElement, PatchDefinition& definition);

    // Null when anything required is missing or inconsistent; never a
    // partly read definition.
    std::shared_ptr<PatchDefinition> parse(const tinyxml2::XMLElement* root);

protected:
    const std::string& systemName() const { return systemName_; }

private:
    bool parsePatch(const tinyxml2::XMLElement* patchElement, const std::wstring& componentName,
                    PatchDefinition& definition);

    std::string systemName_;
};

} // namespace Vantor
