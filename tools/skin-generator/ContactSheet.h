#pragma once

#include <filesystem>

namespace Vantor::skin {

// One PNG for people to judge the skin by: the window assembled from its
// parts as the layout places them, then every image of the catalogue on a
// checkerboard (small ones enlarged) with its name. Throws
// std::runtime_error when it cannot be written.
void writeContactSheet(const std::filesystem::path& file);

} // namespace Vantor::skin
