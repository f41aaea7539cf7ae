#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KeltoStarter {

// What a page's start address asks for, or why it was refused.
struct StartRequest {
    std::optional<std::string> token; // percent-decoded; set when the address is accepted
    std::string refusal;               // why not, when it is not
};

// Reads an address of the form kelto://start?token=<token>[&<other>=...]
// (the scheme and "start" in any case, "start/" too; a fragment is
// ignored). The query's "+" stays a "+". Refused: another scheme or action,
// no token, a token given twice, a malformed or zero escape, and addresses
// longer than any page needs. The token's own rules are checked by
// startLauncher.
StartRequest parseStartAddress(std::string_view address);

} // namespace KeltoStarter
