#pragma once

#include "patch/ManifestAction.h"

#include <boost/regex.hpp>

#include <string>
#include <vector>

namespace Vantor {

// Removes installed files or directories, by name or by a wildcard pattern
// matched against whole paths. Never fails: what is already gone is done.
class ManifestRemoveAction : public ManifestAction {
public:
    ManifestRemoveAction(std::wstring name, bool subdirs, bool regexp);

    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    int execute(const InstallationContext& context) override;

    const std::wstring& name() const { return name_; }
    bool subdirs() const { return subdirs_; }
    bool regexp() const { return regexp_; }

    // Escapes . [ ] { } ( ) \ + | ^ $, then * becomes .* and ? becomes .{1}.
    static std::wstring globToRegex(const std::wstring& name);
    // Appends the entries below directory whose whole path matches, without
    // looking inside a match nor following links to directories.
    static void collectMatches(const boost::filesystem::path& directory, const boost::wregex& regex,
                               std::vector<boost::filesystem::path>& out);

private:
    void removePath(const boost::filesystem::path& path) const;

    std::wstring name_;
    bool subdirs_;
    bool regexp_;
};

} // namespace Vantor
