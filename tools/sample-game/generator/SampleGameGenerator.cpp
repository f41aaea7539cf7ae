// vantor-sample-game: writes the release directories of a small sample game
// for demos, tests and benchmarks, in the layout vantor-publish reads:
//
//   OUT/project.xml
//   OUT/base/<version>/...      always installed
//   OUT/lang_fr/<version>/...   optional, for French players
//
// Three versions exercise every kind of change: large binary files edited in
// place, small files rewritten, renamed, removed and nested files, a program
// with its executable bit, and an older-layout game archive split into two
// current-layout archives. Contents come from a seeded generator, so the same
// options always give the same bytes.
#include "archive/k2p/K2PWriter.h"
#include "core/TextConversion.h"
#include "platform/FileStreams.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The 64-bit type carries over into the size arithmetic: the largest scale, 16384 MiB, is 2^34
// bytes before a percentage multiplies it.
constexpr uint64_t kMiB = 1024 * 1024;
// The index into this list is the version number the writers below compare with 0, 1 and 2. Its
// length is also the default and the upper limit of --versions, so a fourth name would be accepted
// at once and written with the contents of 1.2, apart from the version in start-game.
const std::vector<std::string> kVersions{"1.0", "1.1", "1.2"};

// Only out is required. An empty game or soundEngine means that program is not shipped.
struct Options {
    fs::path out;
    uint64_t scaleMiB = 8;
    size_t versions = kVersions.size();
    fs::path game;
    fs::path soundEngine;
};

// splitmix64: fast, and its output depends only on the seed.
class Random {
public:
    // Hashes the seed text into the starting state byte by byte (FNV-1a), so the order of the
    // characters counts. Changing a seed string changes every byte drawn from it.
    explicit Random(const std::string& seed)
    {
        for (unsigned char c : seed)
            state_ = (state_ ^ c) * 0x100000001B3ULL;
    }

    uint64_t next()
    {
        // The state only moves on by a fixed step; the lines below scramble a copy of it.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    void fill(char* bytes, size_t count)
    {
        // Each step draws a whole word and stores it lowest byte first, whatever the byte order of
        // the machine. A count that is no multiple of 8 drops the rest of its last word, so two
        // fills of 5 bytes do not give the same bytes as one fill of 10.
        for (size_t i = 0; i < count; i += 8) {
            const uint64_t word = next();
            for (size_t j = 0; j < 8 && i + j < count; ++j)
                bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
    }

    std::string bytes(size_t count)
    {
        std::string result(count, '\0');
        fill(result.data(), count);
        return result;
    }

private:
    uint64_t state_ = 0xCBF29CE484222325ULL;
};

// A byte range of a large file replaced by other random bytes.
struct Edit {
    uint64_t offset;
    uint64_t length;
    std::string seed;
};

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // Binary mode keeps line ends as they are, so the bytes do not depend on the platform.
    std::ofstream file = Vantor::platform::openOutputStream(path, std::ios::binary | std::ios::trunc);
    file << text;
    // A failed write leaves the stream in its failed state, so this one test after the flush
    // covers the writes before it too.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// A large random file written in chunks, with edits laid over the base
// content: the unchanged ranges are the same bytes in every version, which
// is what makes a delta pay.
void writeLargeFile(const fs::path& path, const std::string& seed, uint64_t size, const std::vector<Edit>& edits = {})
{
    fs::create_directories(path.parent_path());
    std::ofstream file = Vantor::platform::openOutputStream(path, std::ios::binary | std::ios::trunc);
    Random base(seed);
    // One generator per edit, kept across the chunks, lets an edit that crosses a chunk border go
    // on with its sequence instead of starting again.
    std::vector<Random> editRandoms;
    for (const Edit& edit : edits)
        editRandoms.emplace_back(edit.seed);
    std::vector<char> chunk(kMiB);
    for (uint64_t at = 0; at < size; at += chunk.size()) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
        // The base is drawn even where an edit will cover it. That keeps the generator in step, so
        // the bytes after an edit match those of a version without it.
        base.fill(chunk.data(), chunk.size());
        for (size_t e = 0; e < edits.size(); ++e) {
            // Cuts the edit down to the part inside this chunk. At 8 MiB the 1.1 edit of world.dat
            // covers 1537911 to 1873455; in the chunk at 1048576 it starts at index 489335, and in
            // the other chunks begin is not below end, so nothing is filled. Where edits overlap,
            // the later one in the list wins.
            const uint64_t begin = std::max(at, edits[e].offset);
            const uint64_t end = std::min(at + count, edits[e].offset + edits[e].length);
            if (begin < end)
                editRandoms[e].fill(chunk.data() + (begin - at), static_cast<size_t>(end - begin));
        }
        file.write(chunk.data(), static_cast<std::streamsize>(count));
    }
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

void makeExecutable(const fs::path& path)
{
    // Replaces the whole mode with 0755 rather than adding bits, so the file must already exist.
    fs::permissions(path, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
}

using Entries = std::vector<std::pair<std::string, std::string>>; // name, content

// Highest byte first: 258 becomes 00 00 01 02.
std::string int32Bytes(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The older game-archive layout: the index offset, the entries' bytes, then
// one record per entry (name as a 16-bit length and UTF-8, offset, length).
void writeOldLayoutArchive(const fs::path& path, const Entries& entries)
{
    std::string data;
    std::string index;
    for (const auto& [name, content] : entries) {
        index += std::string{char(name.size() >> 8), char(name.size())} + name;
        // Offsets count from the start of the file, hence the 4 for the leading index offset. The
        // record has to be made before the content is appended, while data.size() is still where
        // this entry begins. For the 1.0 sounds the offsets are 4, 204804, 409604 and 458756.
        index += int32Bytes(static_cast<uint32_t>(4 + data.size())) + int32Bytes(static_cast<uint32_t>(content.size()));
        data += content;
    }
    // No entry count is stored; the index simply runs to the end of the file. With the 1.0 sounds
    // it starts at 507908. Offsets and lengths have 32 bits, so the data must stay below 4 GiB.
    writeText(path, int32Bytes(static_cast<uint32_t>(4 + data.size())) + data + index);
}

// The current layout, written by the same writer the installer's split uses
// (entries, then properties), so a split reproduces these bytes.
void writeCurrentLayoutArchive(const fs::path& path, const Entries& entries,
                               const std::vector<std::pair<std::string, std::string>>& properties)
{
    fs::create_directories(path.parent_path());
    Vantor::K2PWriter writer;
    bool written = writer.open(path, true);
    // After the first failure the && chain skips the remaining writer calls, and the result is
    // judged once at the end.
    for (const auto& [name, content] : entries)
        written = written && writer.beginEntry(Vantor::utf8ToWide(name))
                  && writer.writeData(content.data(), content.size()) && writer.endEntry();
    for (const auto& [key, value] : properties)
        written = written && writer.addProperty(Vantor::utf8ToWide(key), Vantor::utf8ToWide(value));
    // close() comes first in the test so that it also runs when an earlier step has failed.
    if (!writer.close() || !written)
        throw std::runtime_error("cannot write the game archive " + path.string());
}

// The seed holds the group and the name but no version, so the sounds are the same bytes in the
// old single archive and in the two later ones. Any group other than "music" gets the effects
// files.
Entries soundEntries(const std::string& group)
{
    Entries entries;
    const std::vector<std::string> names = group == "music" ? std::vector<std::string>{"theme.ogg", "battle.ogg"}
                                                             : std::vector<std::string>{"click.wav", "boom.wav"};
    for (const std::string& name : names) {
        Random random("sound:" + group + "/" + name);
        entries.emplace_back(group + "/" + name, random.bytes(group == "music" ? 200 * 1024 : 48 * 1024));
    }
    return entries;
}

// The sizes of the large files follow the scale: about 90 % of the game is
// in world.dat and textures.bin, and each update changes about a tenth.
struct Sizes {
    uint64_t world, textures, video, voices;

    // Multiplies before dividing to keep the precision. At 8 MiB this gives 4613734 bytes for
    // world, 2516582 for textures, 503316 for video and 419430 for voices; the remaining 4 % is
    // left for the small files and archives.
    explicit Sizes(uint64_t scaleMiB)
        : world(scaleMiB * kMiB * 55 / 100), textures(scaleMiB * kMiB * 30 / 100), video(scaleMiB * kMiB * 6 / 100),
          voices(scaleMiB * kMiB * 5 / 100)
    {
    }
};

// Writes one complete installation, not a difference from the version before. A file is removed in
// a later version by not being written here, so the directory has to start out empty.
void writeBase(const fs::path& dir, size_t version, const Sizes& sizes)
{
    const std::string start = "#!/bin/sh\n# Starts the sample game.\necho \"sample game " + kVersions[version] + "\"\n";
    writeText(dir / "bin/start-game", start);
    makeExecutable(dir / "bin/start-game");
    // Same seed and size in each version: the large file that an update leaves alone.
    writeLargeFile(dir / "data/textures.bin", "textures", sizes.textures);

    std::vector<Edit> worldEdits;
    uint64_t worldSize = sizes.world;
    // Edits add up: 1.2 repeats the 1.1 edit with the same offset, length and seed, so that range
    // is the same in both and only the newer edits differ between them.
    if (version >= 1)
        worldEdits.push_back({sizes.world / 3, sizes.world * 4 / 55, "world-1.1"});
    if (version >= 2) {
        worldEdits.push_back({sizes.world * 3 / 4, sizes.world / 100 + 1, "world-1.2"});
        // The file also grows by about 1 %, from 4613734 to 4659872 bytes at 8 MiB. The tail edit
        // covers exactly the added bytes.
        worldSize += sizes.world / 100 + 1;
        worldEdits.push_back({sizes.world, sizes.world / 100 + 1, "world-1.2-tail"});
    }
    writeLargeFile(dir / "data/world.dat", "world", worldSize, worldEdits);

    writeText(dir / "data/settings.cfg",
              version == 0 ? "difficulty=normal\nmusic=on\n" : "difficulty=normal\nmusic=on\nsubtitles=off\n");
    // Same text under another path from 1.1 on, which makes it a pure rename.
    writeText(dir / (version == 0 ? "docs/readme.txt" : "README.txt"), "Welcome to the sample game.\n");
    if (version >= 2)
        writeText(dir / "docs/credits.txt", "Made for the launcher's demonstrations.\n");

    // The new seed in 1.2 replaces the whole content while the size stays the same.
    writeLargeFile(dir / "data/levels/level1/map.bin", version >= 2 ? "level1-1.2" : "level1", 64 * 1024);
    if (version == 0) {
        writeLargeFile(dir / "data/levels/level2/map.bin", "level2", 64 * 1024);
        writeText(dir / "data/levels/level2/script.txt", "spawn dragon\n");
    } else {
        writeLargeFile(dir / "data/levels/level3/deep/map.bin", "level3", 96 * 1024);
        writeLargeFile(dir / "data/video.bin", "video", sizes.video);
    }

    // Music goes before effects in the single archive; from 1.1 on the same entries, with their
    // group still in the name, are divided between two files.
    if (version == 0) {
        Entries all = soundEntries("music");
        const Entries effects = soundEntries("effects");
        all.insert(all.end(), effects.begin(), effects.end());
        writeOldLayoutArchive(dir / "data/sounds.k2p", all);
    } else {
        writeCurrentLayoutArchive(dir / "data/sounds/music.k2p", soundEntries("music"), {{"group", "music"}});
        writeCurrentLayoutArchive(dir / "data/sounds/effects.k2p", soundEntries("effects"), {{"group", "effects"}});
    }
}

void writeFrench(const fs::path& dir, size_t version, const Sizes& sizes)
{
    writeText(dir / "lang/fr/strings.txt",
              version == 0 ? "hello=Bonjour\n" : "hello=Bonjour\nbye=Au revoir\n");
    std::vector<Edit> edits;
    // Voices are identical in 1.0 and 1.1; 1.2 replaces about a tenth of them from the middle on.
    if (version >= 2)
        edits.push_back({sizes.voices / 2, sizes.voices / 10 + 1, "voices-1.2"});
    writeLargeFile(dir / "lang/fr/voices.bin", "voices", sizes.voices, edits);
    if (version >= 2)
        writeText(dir / "lang/fr/intro.txt", "Il était une fois...\n");
}

// Lists the first versions separated by blanks, "1.0 1.1" for 2. The component names must match
// the directories main writes, and the accented text must reach the file as UTF-8, as the XML
// header declares.
void writeProject(const fs::path& out, size_t versions)
{
    std::string list;
    for (size_t i = 0; i < versions; ++i)
        list += (i ? " " : "") + kVersions[i];
    writeText(out / "project.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<project game=\"kelto2\" versions=\"" + list + "\">\n"
              "  <component name=\"base\" optional=\"false\">\n"
              "    <name lang=\"en\">Sample game</name>\n"
              "    <name lang=\"fr\">Jeu d'exemple</name>\n"
              "  </component>\n"
              "  <component name=\"lang_fr\" optional=\"true\" condition=\"lang='fr'\">\n"
              "    <name lang=\"en\">French voices</name>\n"
              "    <name lang=\"fr\">Voix françaises</name>\n"
              "  </component>\n"
              "</project>\n");
}

// The stand-in where the launcher's defaults look for it; nothing without one.
void shipProgram(const fs::path& program, const fs::path& to)
{
    if (program.empty())
        return;
    fs::create_directories(to.parent_path());
    // A failed copy throws, and main reports it and returns 1.
    fs::copy_file(program, to, fs::copy_options::overwrite_existing);
    makeExecutable(to);
}

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "vantor-sample-game: " << problem << "\n"
              << "usage: vantor-sample-game --out DIR [--scale-mib N] [--versions 1|2|3] [--game PATH --sound-engine PATH]\n"
                 "  Writes DIR/project.xml and DIR/<component>/<version>/ for vantor-publish.\n"
                 "  --game, --sound-engine  stand-in programs shipped in every version where the launcher\n"
                 "               looks for them by default: the game as \"Kelto\", the engine as \"tarn/Tarn\"\n"
                 "  --scale-mib  approximate size of one installed version in MiB (default 8)\n"
                 "  --versions   how many of the versions 1.0, 1.1, 1.2 to write (default 3)\n";
    std::exit(2);
}

// A leftover character such as the x in "8x" is refused. Overflow gives the largest 64-bit value
// and "-5" wraps to a huge one, so the upper limit catches both.
uint64_t number(const std::string& option, const std::string& text, uint64_t low, uint64_t high)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high)
        usage(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Options come in pairs, so a last argument without a partner ends here; that is also how
        // a lone --help reaches the usage text, with exit code 2 like any other usage error. A
        // repeated option keeps its last value.
        if (i + 1 >= argc)
            usage(option == "--help" ? "" : "missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--out")
            options.out = value;
        else if (option == "--scale-mib")
            options.scaleMiB = number(option, value, 1, 16384);
        else if (option == "--versions")
            options.versions = number(option, value, 1, kVersions.size());
        else if (option == "--game")
            options.game = value;
        else if (option == "--sound-engine")
            options.soundEngine = value;
        else
            usage("unknown option " + option);
    }
    if (options.out.empty())
        usage("--out is required");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    try {
        const Sizes sizes(options.scaleMiB);
        fs::create_directories(options.out);
        // Clears all versions of both components, even those this run will not write, so no file
        // of an earlier run with other options stays behind. Anything else in the output directory
        // is kept.
        for (const char* component : {"base", "lang_fr"})
            fs::remove_all(options.out / component);
        writeProject(options.out, options.versions);
        for (size_t version = 0; version < options.versions; ++version) {
            std::cerr << "sample game: writing version " << kVersions[version] << "\n";
            writeBase(options.out / "base" / kVersions[version], version, sizes);
            shipProgram(options.game, options.out / "base" / kVersions[version] / "Kelto");
            shipProgram(options.soundEngine, options.out / "base" / kVersions[version] / "tarn" / "Tarn");
            writeFrench(options.out / "lang_fr" / kVersions[version], version, sizes);
        }
    } catch (const std::exception& error) {
        std::cerr << "vantor-sample-game: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
