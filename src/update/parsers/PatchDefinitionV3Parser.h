#pragma once

#include "update/parsers/PatchDefinitionV2Parser.h"

namespace Vantor {

// Reads definitions of format "1.2": the game version and the components
// sit under a project element, whose meta part adds translated display
// names of the components.
class PatchDefinitionV3Parser : public PatchDefinitionV2Parser {
public:
    using PatchDefinitionV2Parser::PatchDefinitionV2Parser;

    std::shared_ptr<PatchDefinition> parse(const tinyxml2::XMLElement* root);
    bool parseProject(const tinyxml2::XMLElement* projectElement, PatchDefinition& definition);
    // A translation for a language the translator does not know is logged
    // and skipped; the other translations and the file are still read.
    bool parseMetaComponents(const tinyxml2::XMLElement* metaElement, PatchDefinition& definition);
};

} // namespace Vantor
