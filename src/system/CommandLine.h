#pragma once

#include <map>
#include <string>
#include <vector>

namespace Vantor {

// Splits on spaces outside double quotes; the quotes themselves are dropped.
// Two spaces in a row give an empty token; a trailing space gives none.
std::vector<std::wstring> splitCommandLine(const std::wstring& text);
std::vector<std::string> splitCommandLine(const std::string& text);

// The program's arguments as switches ("-name"), properties ("--name value")
// and standard arguments (everything else). "-t" is the web page's token
// switch: the token after it is its value whatever it looks like, since a
// page chooses it and must not be able to pass a switch or the standard
// argument "r" through it.
class CommandLine {
public:
    // The command line as one UTF-8 text, without the program name.
    bool parse(const std::string& narrowCommandLine);
    // Tokens already split, each exactly as the user typed it.
    bool parseArguments(const std::vector<std::wstring>& tokens);

    bool hasSwitch(const std::wstring& name) const;
    bool hasProperty(const std::wstring& name) const;
    std::wstring getProperty(const std::wstring& name) const;
    bool hasStandardArgument(const std::wstring& text) const;
    // The value that followed "-t" (empty when none did).
    const std::wstring& getToken() const { return token_; }

    void log() const;

private:
    std::vector<std::wstring> rawArguments_;
    std::vector<std::wstring> switches_;
    std::map<std::wstring, std::wstring> properties_;
    std::vector<std::wstring> standardArguments_;
    std::wstring token_;
};

} // namespace Vantor
