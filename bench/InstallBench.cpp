// Installation of a patch archive of 1,000 added files by a component update
// process (CRC check of the archive already on disk, extraction, manifest of
// 1,000 add actions each checking its file's CRC) against `unzip -q` of the
// same archive followed by `cp -r` of the extracted tree, timed side by side
// in rounds whose order alternates.
//
// Run (after building the target; needs /usr/bin/unzip):
//     build/bench/bench_install [rounds, default 5] [kilobytes per file, default 32]
// Everything lives in a fresh directory in /tmp removed at exit. Written
// trees are flushed (sync) between runs, outside the timed part.

#include "CheckSumToolkit.h"
#include "core/Options.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "support/PatchBuilder.h"
#include "support/TestSandbox.h"
#include "update/Component.h"
#include "update/ComponentUpdateProcess.h"
#include "update/PatchDefinition.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using namespace Vantor;

namespace {

constexpr int kFiles = 1000;

std::string fileContent(size_t size, std::mt19937& random)
{
    // Half text-like, half random: what game data looks like to deflate.
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = i % 2 == 0 ? static_cast<char>('a' + random() % 16) : static_cast<char>(random());
    return content;
}

PatchArchive writeArchive(const fs::path& zip, size_t kilobytes)
{
    std::mt19937 random(1000);
    std::vector<test::ArchiveFile> files;
    std::vector<std::string> actions;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "data/dir" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".dat";
        std::string content = fileContent(kilobytes * 512 + random() % (kilobytes * 1024), random);
        actions.push_back("<file action=\"add\" nameFrom=\"" + name + "\" nameTo=\"" + name + "\" crc=\""
                          + test::crcText(content) + "\"/>");
        files.push_back({name, std::move(content)});
    }
    return test::writePatchArchive(zip, test::manifestXml(actions), files);
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One installation into game, from an archive already downloaded.
void installWithUpdater(const fs::path& game, const fs::path& zip, const PatchArchive& described)
{
    fs::create_directories(game / "_vantor");
    fs::copy_file(zip, game / "_vantor/bench.zip");
    test::ScopedCurrentDirectory inGame(game);
    {
        std::FILE* side = std::fopen("_vantor/bench.zip.crc", "w");
        std::fputs(CheckSumToolkit::crcToString(described.crc, -1).c_str(), side);
        std::fclose(side);
    }
    PatchArchive archive = described;
    archive.paths = {L"http://127.0.0.1:9/bench.zip"};
    auto patch = std::make_shared<ComponentPatchDefinition>(L"bench", Version(L"1.0"), Version(L"1.1"), 0);
    patch->addArchive(archive);
    Component component(L"bench", Version(L"1.0"));
    component.registerPatch(patch);
    component.updateProcess().start({});
    while (component.updateProcess().isRunning())
        usleep(1000);
    component.updateProcess().timedJoin(1000);
    if (component.currentVersion() != Version(L"1.1")) {
        std::fprintf(stderr, "the installation failed\n");
        std::exit(1);
    }
}

void installWithUnzip(const fs::path& game, const fs::path& zip)
{
    const fs::path extracted = game.string() + "-unzip";
    const std::string command = "unzip -q " + zip.string() + " -d " + extracted.string() + " && mkdir -p "
        + game.string() + " && cp -r " + extracted.string() + "/. " + game.string();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        std::exit(1);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const size_t kilobytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 32;
    if (std::system("unzip -v >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "unzip is needed as the baseline\n");
        return 1;
    }
    test::TestSandbox work;
    VantorConfiguration::getInstance()->setProperty(L"VANTOR_LOGGING_FILE", (work / "bench.log").wstring());
    Logger::getInstance()->enableFileOutput();
    Options::getInstance()->setFilePath(work / "vantor.xml");

    const fs::path zip = work / "bench.zip";
    const PatchArchive archive = writeArchive(zip, kilobytes);
    std::printf("archive: %d files, %.1f MB packed, %.1f MB unpacked\n", kFiles, archive.size / 1e6,
                archive.uncompressedSize / 1e6);

    std::vector<double> ours, baseline;
    for (int round = 0; round < rounds; ++round) {
        const fs::path gameOurs = work / ("ours" + std::to_string(round));
        const fs::path gameBaseline = work / ("unzip" + std::to_string(round));
        const auto runOurs = [&] { ours.push_back(seconds([&] { installWithUpdater(gameOurs, zip, archive); })); };
        const auto runBaseline = [&] { baseline.push_back(seconds([&] { installWithUnzip(gameBaseline, zip); })); };
        if (round % 2 == 0) {
            runOurs();
            ::sync();
            runBaseline();
        } else {
            runBaseline();
            ::sync();
            runOurs();
        }
        ::sync();
        fs::remove_all(gameOurs);
        fs::remove_all(gameBaseline);
        fs::remove_all(gameBaseline.string() + "-unzip");
    }
    const double oursMedian = median(ours), baselineMedian = median(baseline);
    std::printf("update process (CRC, extraction, 1,000 adds): median %.3f s\n", oursMedian);
    std::printf("unzip -q + cp -r:                            median %.3f s\n", baselineMedian);
    std::printf("ratio: %.2fx (target: at most 1.5x)\n", oursMedian / baselineMedian);
    return 0;
}
