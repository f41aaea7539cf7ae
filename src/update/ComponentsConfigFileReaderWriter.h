#pragma once

#include "core/Version.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace Vantor {

class Component;

// The record of the installed components and their versions, the file
// "vantorComponents.xml" in the working directory (the installation
// directory), and the import of the per-component files "games.xml" and
// "games_<component>.xml" that earlier installations left there.
//
// Only a component's name, its current version and its active flag (the
// group it is written in) are stored; an inactive component is written
// without a version and is therefore not read back.
//
// Every load and save of the file is serialised by one process-wide mutex.
// A save never leaves a cut-off file behind, whatever stops it, a power cut
// included: the new document goes to "vantorComponents.xml.tmp" first and
// only a complete one, on the disk, is renamed over the file (a leftover of
// an interrupted save is ignored by readers and replaced by the next save).
class ComponentsConfigFileReaderWriter {
public:
    static constexpr const wchar_t* kFileName = L"vantorComponents.xml";
    static constexpr const wchar_t* kTemporaryFileName = L"vantorComponents.xml.tmp";

    // Appends one active component per element that has both a name and a
    // version. False (with an ERROR line) when the file is missing, is not
    // XML, or has no "components" root; elements without a name are skipped
    // with an ERROR line each.
    static bool readComponents(std::list<Component>& list);

    // Replaces the file: the active components first, then the inactive ones,
    // each group in the order given.
    static bool writeComponents(const std::list<Component>& list);
    // The same for components held elsewhere (the update manager's map),
    // without copying them.
    static bool writeComponents(const std::vector<const Component*>& list);

    // Merges the versions of the old per-component files of the working
    // directory into list, writes the new file and, only once that write has
    // succeeded, deletes the old files it read. False when list ends up empty
    // or the write fails.
    static bool migrateOldFormat(std::list<Component>& list);

    // The start-up sequence, with its log lines: the file, else the old
    // files. False when neither gave a usable record; what the old files
    // gave stays in list even when the new file could not be written, and
    // they are imported again at the next start.
    static bool loadComponents(std::list<Component>& list);

    // The component an old-format file belongs to, or empty when path is
    // not an existing old-format file.
    static std::wstring oldFormatComponentName(const boost::filesystem::path& path);
    static bool readOldFormatVersion(const boost::filesystem::path& path, Version& version);

    // Points of a save at which tests stop the process to show that the
    // file is never left cut off. The temporary file is written in two
    // halves only so that one of these points falls inside it.
    using SaveStep = FilesystemUtility::ReplaceStep;
    using SaveStepObserver = FilesystemUtility::ReplaceStepObserver;
    // For tests only; an empty function removes the observer.
    static void setSaveStepObserver(SaveStepObserver observer);
};

} // namespace Vantor
