#include "ui/wx/SkinResources.h"

#include "ui/wx/EmbeddedSkinFiles.h"
#include "ui/wx/SkinCatalog.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include <optional>
#include <string>

namespace Vantor {

namespace {

// Where the skin's files live in the toolkit's in-memory file system; the
// resource documents name their images relative to their own folder.
const wxString kMemoryRoot = "vantor-skin/";

wxString memoryName(std::string_view path)
{
    return kMemoryRoot + wxString::FromUTF8(path.data(), path.size());
}

void addMemoryFileSystem()
{
    if (!wxFileSystem::HasHandlerForPath("memory:" + kMemoryRoot))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

bool loadGroups()
{
    for (const EmbeddedSkinFile& file : embeddedSkinFiles())
        wxMemoryFSHandler::AddFile(memoryName(file.path), file.data, file.size);
    bool allLoaded = true;
    for (const SkinGroup group : kSkinGroups) {
        const std::string folder(skinGroupFolder(group));
        if (!wxXmlResource::Get()->Load("memory:" + memoryName(folder + "/" + folder + ".xrc")))
            allLoaded = false;
    }
    return allLoaded;
}

} // namespace

bool registerSkinResources()
{
    // The memory file system refuses a file name twice and the resource
    // loader would keep a document twice: the work is done on the first
    // call only, and later calls repeat its answer.
    static std::optional<bool> registered;
    if (!registered) {
        addMemoryFileSystem();
        // The documents name wxBitmap objects only; their handler is added
        // here so that the images load whoever else set the loader up.
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        registered = loadGroups();
    }
    return *registered;
}

wxBitmap skinBitmap(const wxString& name)
{
    return wxXmlResource::Get()->LoadBitmap(name);
}

} // namespace Vantor
