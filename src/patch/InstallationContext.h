#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Vantor {

class InstallerPort;
class ManifestActionListener;

// What every action of one manifest installation works with.
struct InstallationContext {
    // The installation: every installed name of the manifest is relative to it.
    std::wstring basePath;
    // Where the archive was extracted: names of the files the archive brings
    // are relative to it, and actions keep their temporary files there.
    std::wstring patchWorkingPath;
    // The manifest when its caller follows progress, otherwise null.
    ManifestActionListener* actionListener = nullptr;
    // Where the actions reach the program beyond the installed files; null
    // when nobody listens, and a registration then fails.
    InstallerPort* installer = nullptr;

    // basePath / name, for a name the manifest gives for an installed file.
    // Manifests come from the network, so a name that would lead outside
    // the root (absolute, with a drive or root part, with a ".." element,
    // naming the root itself, or through a directory link that leads out of
    // it) is refused with ManifestActionManifestCorruptedException, after an
    // ERROR line naming it. The last element is not followed: a link there
    // is acted on as the link itself.
    boost::filesystem::path installedPath(const std::wstring& name) const;
    // patchWorkingPath / name, with the same checks, for the archive's files.
    boost::filesystem::path workingPath(const std::wstring& name) const;

    // The name as a relative path with '/' separators, or nothing when the
    // name alone already leads outside any root (empty, absolute, with a
    // drive or root part, with a ".." element). Links are not looked at.
    static std::optional<boost::filesystem::path> relativeName(std::wstring name);
    // The size of the installed file a name designates, from the current
    // directory, for the actions' weights at load time: only the name is
    // checked, and a refused or missing name has no size.
    static std::optional<uint64_t> installedSizeAtLoad(const std::wstring& name);

    // The check itself, for the actions that resolve names of their own.
    static boost::filesystem::path resolveInside(const boost::filesystem::path& root, const std::wstring& name);
    // True when path (made absolute, its parent directory resolved through
    // links) lies strictly below root.
    static bool isInside(const boost::filesystem::path& root, const boost::filesystem::path& path);

    // Links are judged where they really are: a link whose target text is
    // target, standing in the directory parent, must lead strictly below
    // root when the text is read from the parent's real place (its links
    // resolved), both as written and with every link on the way followed. A
    // ".." after a name element is refused too, since where it climbs to
    // depends on what that name is at the time, which later actions change.
    static bool linkLeadsInside(const boost::filesystem::path& root, const boost::filesystem::path& parent,
                                const boost::filesystem::path& target);
    // The same check for every link that an action puts at destination: the
    // entry at source itself when it is a link, and each link below it when
    // it is a directory (the links keep their text, so a move can make them
    // lead elsewhere). A link that would lead outside the installation is
    // refused with ManifestActionManifestCorruptedException, after an ERROR
    // line naming it, before anything is moved.
    void checkLinksMovedTo(const boost::filesystem::path& source, const boost::filesystem::path& destination) const;
};

} // namespace Vantor
