#pragma once

#include "Canvas.h"

#include "ui/wx/SkinCatalog.h"

#include <filesystem>
#include <memory>

namespace Vantor::skin {

// The picture of one catalogue entry, at the catalogue's size. Throws
// std::runtime_error when no painter draws it.
std::unique_ptr<Canvas> paintSkinImage(const SkinImage& image);

// Writes every file of the catalogue as <outDir>/<group folder>/<file> and
// each group's resource document as <outDir>/<folder>/<folder>.xrc. Throws
// std::runtime_error (with the file concerned) when something cannot be
// drawn or written.
void writeSkin(const std::filesystem::path& outDir);

} // namespace Vantor::skin
