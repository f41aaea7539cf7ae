#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vantor::publish {

// What the command line asks for.
struct PublishOptions {
    boost::filesystem::path releases;
    boost::filesystem::path out;
    std::string baseUrl; // without a trailing slash
    std::string updaterPath; // empty: "games/<game>/updater/1.2"
    std::string patchesPath; // empty: "games/<game>/patches"
    std::vector<std::string> deprecated;
    std::vector<std::string> resetKeep; // empty: the updater's own files
    boost::filesystem::path updater;
    std::string updaterVersion; // empty: the updater's own version
    boost::filesystem::path signKey;
    std::optional<uint64_t> timestamp;
    std::optional<uint64_t> expiresDays; // signed server files stop being trusted this many days after their time
    bool quiet = false;
    bool replace = false; // replace an --out that holds files the publisher did not write
    bool help = false;
};

// Reads the arguments ("--name value" or "--name=value"); throws a bad-input
// error for an unknown option, a missing value or a missing required option.
// SOURCE_DATE_EPOCH stands in for a missing --timestamp.
PublishOptions parseOptions(const std::vector<std::string>& arguments);

std::string usage();

} // namespace Vantor::publish
