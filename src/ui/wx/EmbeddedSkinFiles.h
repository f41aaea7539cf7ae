#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace Vantor {

// One file of the skin as the build compiled it in: the skin generator's
// output, turned into byte arrays by SkinResources.cmake.
struct EmbeddedSkinFile {
    // Relative to the skin's root, "<group folder>/<file>" (SkinCatalog.h).
    std::string_view path;
    const unsigned char* data;
    std::size_t size;
};

// Every file the generator wrote, the resource documents included, sorted
// by path. Defined in the generated source.
std::span<const EmbeddedSkinFile> embeddedSkinFiles();

} // namespace Vantor
