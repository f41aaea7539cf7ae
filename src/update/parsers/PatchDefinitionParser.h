#pragma once

#include "update/parsers/PatchDefinitionV2Parser.h"

#include <memory>
#include <string>

namespace Vantor {

class PatchDefinition;

// Turns a definitions file from the update server into a PatchDefinition,
// choosing the reader by the format named on the root element.
class PatchDefinitionParser {
public:
    explicit PatchDefinitionParser(std::string systemName = PatchDefinitionV2Parser::hostSystemName());

    // text is the downloaded file as wide text; it is read back as UTF-8.
    // Null, after an error line, for anything but a complete definition.
    // A thread interruption requested on the calling thread leaves as
    // boost::thread_interrupted.
    std::shared_ptr<PatchDefinition> parse(const std::wstring& text) const;

private:
    std::string systemName_;
};

} // namespace Vantor
