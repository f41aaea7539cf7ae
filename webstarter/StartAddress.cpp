/*
 * Takes a start address apart from left to right: length, scheme, action, then the query's
 * parameters. The first check that fails ends the parse with a reason and no token. Only the
 * token's value is percent-decoded, after the query is split, so an escaped "&" or "=" stays part
 * of the token.
 */
#include "StartAddress.h"

#include "KeltoStarterIdentity.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace KeltoStarter {

namespace {

// Tokens are short; a far longer address is not one a page made for us.
const size_t MAXIMUM_ADDRESS_LENGTH = 2048;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Nothing for a "%" without two hexadecimal digits, and for "%00", which
// would cut the token short where it is handed on as a C string.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end is refused, "%41" passes.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        // "%2B" gives 2 * 16 + 11 = 43, a "+". The loop's own step then passes the last digit.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

StartRequest refused(std::string reason)
{
    return StartRequest{std::nullopt, std::move(reason)};
}

} // namespace

StartRequest parseStartAddress(std::string_view address)
{
    if (address.size() > MAXIMUM_ADDRESS_LENGTH)
        return refused("the address is too long");
    const std::string prefix = std::string(URL_SCHEME) + "://";
    // A shorter address fails here on its length, so the substr at prefix.size() below cannot
    // throw.
    if (!equalsIgnoringCase(address.substr(0, prefix.size()), prefix))
        return refused("not a kelto:// address");
    std::string_view rest = address.substr(prefix.size());
    // The fragment goes first, so a "?" or "&token=" behind the "#" is never read.
    rest = rest.substr(0, rest.find('#'));
    const size_t question = rest.find('?');
    const std::string_view action = rest.substr(0, question);
    if (!equalsIgnoringCase(action, "start") && !equalsIgnoringCase(action, "start/"))
        return refused("the address asks for something other than start");
    // Without this check, npos + 1 would wrap to 0 and the action would be read as the query.
    if (question == std::string_view::npos)
        return refused("the address carries no token");

    std::optional<std::string> token;
    const std::string_view query = rest.substr(question + 1);
    for (size_t start = 0;;) {
        const size_t ampersand = query.find('&', start);
        // In "a=1&token=x" the first pass takes "a=1" and the second starts at 4. After a trailing
        // "&" start equals the size, which substr still accepts as an empty parameter.
        const std::string_view parameter = query.substr(start, ampersand == std::string_view::npos ? ampersand : ampersand - start);
        const size_t equals = parameter.find('=');
        if (parameter.substr(0, equals) == "token") {
            if (token)
                return refused("the address carries more than one token");
            // Both "token" and "token=" give an empty but present token, so a second one still
            // counts as a duplicate.
            token = percentDecoded(equals == std::string_view::npos ? std::string_view() : parameter.substr(equals + 1));
            if (!token)
                return refused("the token holds a malformed escape");
        }
        if (ampersand == std::string_view::npos)
            break;
        start = ampersand + 1;
    }
    if (!token)
        return refused("the address carries no token");
    return StartRequest{token, {}};
}

} // namespace KeltoStarter
