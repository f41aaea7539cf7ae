#pragma once

#include <string>
#include <vector>

namespace Vantor::test {

struct Patch {
    std::string from, to;
};

struct ListedComponent {
    ListedComponent(std::string name, std::vector<Patch> patches, bool optional = false, std::string condition = {})
        : name(std::move(name)), patches(std::move(patches)), optional(optional), condition(std::move(condition))
    {
    }
    std::string name;
    std::vector<Patch> patches;
    bool optional;
    std::string condition;
};

// A definitions file of the 1.1 format with one small archive per patch.
std::string definitions(const std::string& gameVersion, const std::vector<ListedComponent>& components,
                        const std::string& updaterVersion = "2.13.2636");

} // namespace Vantor::test
