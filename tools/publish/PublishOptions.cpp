/*
 * Turns command line arguments into a PublishOptions and refuses combinations that cannot lead to
 * a publication. parseOptions looks each name up in one of two tables, one for flags and one for
 * options with a value, and applies what it finds; the checks between options run only after the
 * last argument, so their order on the command line does not matter. The environment is consulted
 * at the very end, for a time that no argument gave. No file is opened or tested here.
 */
#include "PublishOptions.h"

#include "PublishError.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace Vantor::publish {

namespace {

// The origin is the name shown in the error, since the same rule serves the option and the
// environment variable.
uint64_t parseTimestamp(const std::string& text, const std::string& origin)
{
    // Nineteen digits are the most that surely fit: 9999999999999999999 is below the 64-bit limit
    // of 18446744073709551615, while twenty digits may exceed it. The digit test also keeps out
    // signs and spaces, which stoull would accept; "-1" would wrap around to a huge number.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        throw badInput(origin + " must be a number of seconds, not \"" + text + "\"");
    return std::stoull(text);
}

uint64_t parseDays(const std::string& text)
{
    // Leading zeros are skipped before the length is judged, so "007" gives 7 and a long run of
    // zeros before a small number does no harm. When no other digit is found the count is zero,
    // which is refused.
    const size_t first = text.find_first_not_of('0');
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || first == std::string::npos)
        throw badInput("--expires-days must be a whole number of days from 1 on, not \"" + text + "\"");
    // A count too long for a number lies as far beyond any time a signature
    // can name as the largest one: the publication refuses both alike.
    const std::string digits = text.substr(first);
    return digits.size() > 19 ? UINT64_MAX : std::stoull(digits);
}

using Setter = std::function<void(PublishOptions&, const std::string&)>;

// Each setter stores one value. Options kept in a plain field let a later use replace an earlier
// one, while --deprecated and --reset-keep collect every use in order. A setter that parses its
// value may throw, and parseOptions lets that error pass.
const std::map<std::string, Setter>& valueOptions()
{
    static const std::map<std::string, Setter> options = {
        {"--releases", [](PublishOptions& o, const std::string& v) { o.releases = v; }},
        {"--out", [](PublishOptions& o, const std::string& v) { o.out = v; }},
        {"--base-url", [](PublishOptions& o, const std::string& v) { o.baseUrl = v; }},
        {"--updater-path", [](PublishOptions& o, const std::string& v) { o.updaterPath = v; }},
        {"--patches-path", [](PublishOptions& o, const std::string& v) { o.patchesPath = v; }},
        {"--deprecated", [](PublishOptions& o, const std::string& v) { o.deprecated.push_back(v); }},
        {"--reset-keep", [](PublishOptions& o, const std::string& v) { o.resetKeep.push_back(v); }},
        {"--updater", [](PublishOptions& o, const std::string& v) { o.updater = v; }},
        {"--updater-version", [](PublishOptions& o, const std::string& v) { o.updaterVersion = v; }},
        {"--sign-key", [](PublishOptions& o, const std::string& v) { o.signKey = v; }},
        {"--timestamp", [](PublishOptions& o, const std::string& v) { o.timestamp = parseTimestamp(v, "--timestamp"); }},
        {"--expires-days", [](PublishOptions& o, const std::string& v) { o.expiresDays = parseDays(v); }},
    };
    return options;
}

// Points each flag at the bool it sets, so two spellings can share one field, as --help and -h do.
const std::map<std::string, bool PublishOptions::*>& flagOptions()
{
    static const std::map<std::string, bool PublishOptions::*> options = {
        {"--quiet", &PublishOptions::quiet},
        {"--replace", &PublishOptions::replace},
        {"--help", &PublishOptions::help},
        {"-h", &PublishOptions::help},
    };
    return options;
}

} // namespace

PublishOptions parseOptions(const std::vector<std::string>& arguments)
{
    PublishOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Only the first equal sign splits, so "--base-url=x?a=b" gives the value "x?a=b". Names
        // with a single dash are not split, and "-h=1" ends as an unknown option.
        if (const size_t equal = name.find('='); name.rfind("--", 0) == 0 && equal != std::string::npos) {
            value = name.substr(equal + 1);
            name.erase(equal);
        }
        // Flags are looked up first because they must not consume the next argument. "--quiet=1"
        // is refused rather than read as true.
        if (const auto flag = flagOptions().find(name); flag != flagOptions().end()) {
            if (value)
                throw badInput("option " + name + " takes no value");
            options.*(flag->second) = true;
            continue;
        }
        const auto option = valueOptions().find(name);
        if (option == valueOptions().end())
            throw badInput("unknown option " + name + " (see --help)");
        // A value given after an equal sign counts even when it is empty. Otherwise the next
        // argument is taken whatever it looks like, so "--out --quiet" sets the output to
        // "--quiet".
        if (!value) {
            if (i + 1 >= arguments.size())
                throw badInput("option " + name + " needs a value");
            value = arguments[++i];
        }
        option->second(options, *value);
    }
    // Help skips every check below, so that --help works without the required options. Unknown
    // options and bad values before or after it are still refused, as they are found in the loop.
    if (options.help)
        return options;
    if (options.releases.empty() || options.out.empty() || options.baseUrl.empty())
        throw badInput("--releases, --out and --base-url are required (see --help)");
    while (!options.baseUrl.empty() && options.baseUrl.back() == '/')
        options.baseUrl.pop_back();
    if (options.baseUrl.rfind("http://", 0) != 0 && options.baseUrl.rfind("https://", 0) != 0)
        throw badInput("--base-url must be an http:// or https:// address");
    if (!options.updater.empty() && options.signKey.empty())
        throw badInput("--updater needs --sign-key: the updater only runs a signed build");
    if (options.expiresDays && options.signKey.empty())
        throw badInput("--expires-days needs --sign-key: the expiry is part of the server files' signatures");
    if (!options.updater.empty() && options.updaterVersion.empty())
        throw badInput("--updater needs --updater-version");
    // An explicit --timestamp wins, and the variable is then not even parsed, so a malformed one
    // does no harm. An empty variable counts as unset.
    if (!options.timestamp) {
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0')
            options.timestamp = parseTimestamp(epoch, "SOURCE_DATE_EPOCH");
    }
    return options;
}

std::string usage()
{
    // The texts here are written by hand, apart from the option tables above: an option added
    // there shows up in --help only when it is added here as well.
    return "usage: vantor-publish --releases DIR --out DIR --base-url URL [options]\n"
           "\n"
           "Turns the release directories of a game into the files an update server serves.\n"
           "\n"
           "  --releases DIR          project.xml and DIR/<component>/<version>/ trees\n"
           "  --out DIR               the server's document root (replaced as a whole)\n"
           "  --replace               replace --out even when vantor-publish did not write it\n"
           "  --base-url URL          address the server answers on, e.g. http://127.0.0.1:8080\n"
           "  --updater-path PATH     definitions' place (default games/<game>/updater/1.2)\n"
           "  --patches-path PATH     archives' place (default games/<game>/patches)\n"
           "  --deprecated VERSION    a withdrawn version (repeatable)\n"
           "  --reset-keep PATTERN    a file a reset keeps (repeatable; default: the updater's files)\n"
           "  --updater FILE          an updater build to offer (needs --updater-version, --sign-key)\n"
           "  --updater-version V     its version (default: this build's updater version, never taken)\n"
           "  --sign-key FILE         minisign secret key; password in VANTOR_PUBLISH_KEY_PASSWORD: signs\n"
           "                          programs, the --updater build, definitions, deprecated versions, reset filters\n"
           "  --timestamp SECONDS     time for signatures' trusted comments (or SOURCE_DATE_EPOCH; server\n"
           "                          files' signatures take the current time without either)\n"
           "  --expires-days N        signed server files stop being trusted N days after that time\n"
           "  --quiet                 no progress lines\n"
           "\n"
           "Its last lines name the address a Vantor build reads and the build settings that match it.\n";
}

} // namespace Vantor::publish
