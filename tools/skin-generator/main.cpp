// Draws the launcher's skin: every image the user interface looks up by
// name, as PNG files with transparency, and the resource documents that name
// them, one folder per group:
//
//   vantor-skin-generator OUTDIR [--contact-sheet FILE]
//
// The build runs it and compiles what it writes into the program; the same
// catalogue gives the same bytes on every run. With --contact-sheet it also
// writes one picture of the whole skin for people to look at.
#include "ContactSheet.h"
#include "SkinWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    std::filesystem::path outDir;
    std::filesystem::path contactSheet;
    bool understood = true;
    for (int i = 1; i < argc && understood; ++i) {
        const std::string argument = argv[i];
        if (argument == "--contact-sheet" && i + 1 < argc)
            contactSheet = argv[++i];
        else if (!argument.empty() && argument[0] != '-' && outDir.empty())
            outDir = argument;
        else
            understood = false;
    }
    if (!understood || outDir.empty()) {
        std::fprintf(stderr, "usage: vantor-skin-generator OUTDIR [--contact-sheet FILE]\n");
        return 2;
    }
    try {
        Vantor::skin::writeSkin(outDir);
        if (!contactSheet.empty())
            Vantor::skin::writeContactSheet(contactSheet);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantor-skin-generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
