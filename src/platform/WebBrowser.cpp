#include "platform/WebBrowser.h"

#include <algorithm>
#include <cctype>

namespace Vantor::platform {

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size()
           && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
              });
}

} // namespace

bool isOpenableWebAddress(const std::string& utf8Address)
{
    const bool web = startsWithNoCase(utf8Address, "http://") || startsWithNoCase(utf8Address, "https://");
    const std::string::size_type hostAt = utf8Address.find("://") + 3;
    // A host must follow the scheme; blanks and control characters would let
    // the opener read the text as something else than one address.
    return web && utf8Address.size() > hostAt && utf8Address[hostAt] != '/'
           && std::none_of(utf8Address.begin(), utf8Address.end(), [](char c) {
                  const auto byte = static_cast<unsigned char>(c);
                  return byte <= 0x20 || byte == 0x7f;
              });
}

bool openInWebBrowser(const std::string& utf8Address)
{
    return isOpenableWebAddress(utf8Address) && detail::launchWebBrowser(utf8Address);
}

} // namespace Vantor::platform
