#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <cstdio>

namespace Vantor::platform {

// The files the program writes at names it chose itself: the log, the
// options and components files and their temporaries, downloads and their
// ".crc" side files, the temporaries of the install actions, the new
// updater. An install manifest can leave a symbolic link at any name inside
// the installation, and a link moved elsewhere may lead out of it, so these
// files follow one rule: a link standing at the name is removed first, then
// the file is opened without following a link at its last element
// (O_NOFOLLOW; on Windows the reparse point itself is opened and refused),
// created exclusively when a fresh file is asked for. A link put back in
// between makes the opening fail; it is never written through. The
// directories they lie in are checked by their callers
// (FilesystemUtility::createOwnDirectory).
enum class OwnFileMode {
    // A new, empty file: whatever file, link or empty directory stood at the
    // name is removed.
    Fresh,
    // The end of the regular file at the name, created when missing.
    Append,
};

struct OwnFileOpening {
    OwnFileMode mode = OwnFileMode::Fresh;
    // Readable and writable by its owner only, for files that hold a secret;
    // an appended file that already existed is tightened to that too.
    bool ownerOnly = false;
    // The platform's text mode, where it has one ("\r\n" line ends).
    bool text = false;
};

// The open file for writing, or null with the reason in error. The caller
// owns the stream (fclose).
std::FILE* openOwnFile(const boost::filesystem::path& path, const OwnFileOpening& opening,
                       boost::system::error_code& error);

// Hands the stream's buffer to the system and waits until the system has the
// file's bytes on the disk itself, so that they survive a power cut.
bool syncToDisk(std::FILE* file, boost::system::error_code& error);

// Renames from over to (replacing it; a link at to is replaced, not
// followed) and waits until the change of directory entry is on the disk.
// After a failed wait the file is replaced but may not survive a power cut.
bool replaceDurably(const boost::filesystem::path& from, const boost::filesystem::path& to,
                    boost::system::error_code& error);

} // namespace Vantor::platform
