/*
 * Splits a command line into tokens and sorts them into switches, properties and standard
 * arguments, which the query methods then look up. One UTF-8 text is widened and split before it
 * reaches parseArguments; tokens already split enter there directly. Names are stored without
 * their leading dashes, so queries must leave these out too. Parsing again on the same object
 * replaces the raw arguments but adds to the sorted ones.
 */
#include "system/CommandLine.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <algorithm>

namespace Vantor {

namespace {

const std::wstring kPropertyPrefix = L"--";
const std::wstring kSwitchPrefix = L"-";
const std::wstring kTokenSwitch = L"-t";

// A quote toggles the state wherever it stands, even inside a token: a"b c"d gives the single
// token ab cd. UTF-8 text can be split byte by byte, since no part of a multi-byte character
// equals a space or a quote.
template <class String>
std::vector<String> split(const String& text)
{
    using Char = typename String::value_type;
    std::vector<String> tokens;
    String current;
    bool quoted = false;
    for (Char c : text) {
        if (c == Char(' ') && !quoted) {
            tokens.push_back(current);
            current.clear();
        } else if (c == Char('"')) {
            quoted = !quoted;
        } else {
            current += c;
        }
    }
    // An empty pair of quotes at the end gives no token, whereas one followed by a space gives an
    // empty token.
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

bool startsWith(const std::wstring& text, const std::wstring& prefix)
{
    // compare() shortens the range to the text's length, so a text shorter than the prefix is
    // simply unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::vector<std::wstring>& list, const std::wstring& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

std::vector<std::wstring> splitCommandLine(const std::wstring& text) { return split(text); }
std::vector<std::string> splitCommandLine(const std::string& text) { return split(text); }

bool CommandLine::parse(const std::string& narrowCommandLine)
{
    return parseArguments(splitCommandLine(utf8ToWide(narrowCommandLine)));
}

bool CommandLine::parseArguments(const std::vector<std::wstring>& tokens)
{
    rawArguments_ = tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        // Must come before the other rules, or a value such as "--x" would be sorted by its
        // dashes. A final "-t" has no value and falls through to become a plain switch.
        if (token == kTokenSwitch && i + 1 < tokens.size()) {
            switches_.push_back(token.substr(kSwitchPrefix.size()));
            token_ = tokens[++i];
            continue;
        }
        // The next token is the value even when it starts with a dash: "--a -b" sets a to "-b" and
        // adds no switch. A final "--a" ends up as the switch "-a".
        if (startsWith(token, kPropertyPrefix) && token.size() > kPropertyPrefix.size()) {
            if (i + 1 < tokens.size()) {
                // When a name is repeated, the last value wins.
                properties_[token.substr(kPropertyPrefix.size())] = tokens[i + 1];
                ++i;
                continue;
            }
            LOG_WARN(L"CommandLine : not treating %s as a property because no following value.", token);
        }
        // A lone "-" and an empty token both count as standard arguments.
        if (startsWith(token, kSwitchPrefix) && token.size() > kSwitchPrefix.size())
            switches_.push_back(token.substr(kSwitchPrefix.size()));
        else
            standardArguments_.push_back(token);
    }
    return true;
}

bool CommandLine::hasSwitch(const std::wstring& name) const { return contains(switches_, name); }

bool CommandLine::hasProperty(const std::wstring& name) const { return properties_.count(name) > 0; }

std::wstring CommandLine::getProperty(const std::wstring& name) const
{
    const auto found = properties_.find(name);
    // A missing property and one with an empty value look alike here; hasProperty() tells them
    // apart.
    return found == properties_.end() ? std::wstring() : found->second;
}

bool CommandLine::hasStandardArgument(const std::wstring& text) const { return contains(standardArguments_, text); }

void CommandLine::log() const
{
    LOG_DEBUG(L"Command Line. Raw args : %i", static_cast<int>(rawArguments_.size()));
    if (!switches_.empty()) {
        LOG_DEBUG(L"\tSwitches :");
        for (const std::wstring& name : switches_)
            LOG_DEBUG(L"\t\t%s", name);
    }
    if (!properties_.empty()) {
        LOG_DEBUG(L"\tProperties :");
        for (const auto& [name, value] : properties_)
            LOG_DEBUG(L"\t\t%s => %s", name, value);
    }
    if (!standardArguments_.empty()) {
        LOG_DEBUG(L"\tStandard Arguments:");
        for (const std::wstring& argument : standardArguments_)
            LOG_DEBUG(L"\t\t%s", argument);
    }
    // The length alone is written, so that this line does not put the token's value in the log.
    if (!token_.empty())
        LOG_DEBUG(L"\tToken : %i characters", static_cast<int>(token_.size()));
}

} // namespace Vantor
