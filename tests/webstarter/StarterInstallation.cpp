#include "StarterInstallation.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;

namespace Vantor::test {

StarterInstallation::StarterInstallation()
    // Blanks and shell characters: the start must not depend on quoting.
    : game_(sandbox / "Kelto game $HOME; 'x'"),
      records_(sandbox / "records")
{
    fs::create_directories(game_ / "bin");
    fs::create_directories(records_);
    fs::create_symlink(KELTO_STAND_IN_PATH, game_ / "Vantor");
    fs::create_symlink(KELTO_STAND_IN_PATH, game_ / "bin" / "Vantor");
    environment_.set("VANTOR_REGISTRY_DIR", (sandbox / "registry").string())
        .set("KELTO_STAND_IN_RECORDS", records_.string());
}

void StarterInstallation::writeKey(const std::string& lines) const
{
    sandbox.writeFile("registry/SOFTWARE/Orvane Games/Kelto.conf",
                      boost::algorithm::replace_all_copy(lines, "{GAME}", game_.string()));
}

void StarterInstallation::install() const
{
    writeKey("Directory=string:{GAME}\nLauncher=string:Vantor\n");
}

std::vector<LauncherStart> StarterInstallation::starts() const
{
    std::vector<LauncherStart> starts;
    for (const auto& entry : fs::directory_iterator(records_)) {
        // A record still being written carries this extension until it is renamed.
        if (entry.path().extension() == ".partial")
            continue;
        std::istringstream lines(readFile(entry.path()));
        LauncherStart start;
        std::getline(lines, start.workingDirectory);
        for (std::string line; std::getline(lines, line);)
            start.arguments.push_back(line);
        starts.push_back(start);
    }
    return starts;
}

std::vector<LauncherStart> StarterInstallation::waitForStarts(size_t count) const
{
    // The result of the wait is dropped: after the timeout the caller gets whatever records exist,
    // so it must check their number itself.
    waitFor([&] { return starts().size() >= count; }, std::chrono::seconds(60));
    return starts();
}

} // namespace Vantor::test
