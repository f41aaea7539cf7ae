// The AIR runtime check on game installations in a sandbox, asking the
// Windows Installer records of the platform layer kept in a sandboxed
// machine-wide store.
#include "kelto/air/AirInstaller.h"

#include "core/config/VantorConfiguration.h"
#include "kelto/air/AirRuntimeFiles.h"
#include "platform/RegistryStore.h"
#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>

#include <ctime>
#include <optional>

namespace fs = boost::filesystem;
using namespace Vantor;
using platform::RegistryView;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// A key that, once closed, lets a second installer register its own copy
// of the runtime for the game, as if it had run just after us.
class RivalAfterClose : public platform::WritableRegistryKey {
public:
    // Takes over the opened key. The path is kept as well, because the rival has to open the same
    // key again after this one is closed.
    RivalAfterClose(std::unique_ptr<platform::WritableRegistryKey> key, std::string path, fs::path rivalCopy)
        : key_(std::move(key)), path_(std::move(path)), rivalCopy_(std::move(rivalCopy))
    {
    }

    long setString(const std::string& name, const std::wstring& text) override { return key_->setString(name, text); }
    long flush() override { return key_->flush(); }

    // Closes the wrapped key first, so that our value is stored before the rival writes its own
    // under the same product. The later write wins, and reading the record back gives the rival's
    // path.
    long close() override
    {
        const long result = key_->close();
        std::unique_ptr<platform::WritableRegistryKey> rival;
        // Goes to the platform's own installer, not to the WatchedInstaller. This opening is
        // therefore missing from the recorded views, and the rival's key is not wrapped again,
        // which would start another rival on every close.
        if (platform::WindowsInstaller::system().openMachineKey(path_, RegistryView::DEFAULT, rival) == 0) {
            rival->setString(platform::packedInstallerCode(AirInstaller::Codes::builtIn().gameProduct),
                             rivalCopy_.wstring());
            rival->close();
        }
        // The installer gets the result of its own close and learns of the rival only by reading
        // the record back.
        return result;
    }

private:
    std::unique_ptr<platform::WritableRegistryKey> key_;
    std::string path_;
    fs::path rivalCopy_;
};

// The platform's records, watched: how often the check asks, which views it
// opens keys in, and optionally a rival installer.
class WatchedInstaller : public platform::WindowsInstaller {
public:
    // Counts the question and passes it on unchanged. The count shows whether the check looked at
    // the records at all: it must stay 0 when there is no modified executable.
    platform::ComponentPath componentPath(const std::string& productCode, const std::string& componentCode,
                                          size_t bufferCharacters) override
    {
        ++queries;
        return WindowsInstaller::componentPath(productCode, componentCode, bufferCharacters);
    }

    // Notes the view before trying it, so refused attempts are recorded too. With no component key
    // in the store, the list becomes DEFAULT, VIEW_64, VIEW_32.
    long openMachineKey(const std::string& path, RegistryView view,
                        std::unique_ptr<platform::WritableRegistryKey>& key) override
    {
        views.push_back(view);
        const long result = WindowsInstaller::openMachineKey(path, view, key);
        // Only a key that was really opened is wrapped. The old pointer is moved into the wrapper
        // before the wrapper is assigned back to the same variable, so the caller closes the
        // rival's wrapper without knowing it.
        if (result == 0 && rivalCopy)
            key = std::make_unique<RivalAfterClose>(std::move(key), path, *rivalCopy);
        return result;
    }

    int queries = 0;
    // In the order of the attempts, which the cases compare exactly.
    std::vector<RegistryView> views;
    // Left empty, keys are handed out unwrapped and no rival appears.
    std::optional<fs::path> rivalCopy;
};

// WITHOUT_RESOURCE ships the library but leaves out Resources/Webkit.dll.
enum class Shipped { NONE, COMPLETE, WITHOUT_RESOURCE };

// An empty file in the game directory that asks for a runtime version by its name. A larger age
// means an older file: 100 is older than 10.
struct Marker {
    const char* name;
    int ageSeconds;
};

// The installed runtime as the machine's records know it.
enum class System {
    NOTHING,      // no runtime ever installed: not even its component's key
    AIR_2_0,      // 2.0
    AIR_1_5,      // 1.5
    BOTH,         // 2.0 and 1.5
    AIR_2_0_GONE, // 2.0 recorded, its files removed
};

// One row of the table below. The fields up to rival describe the machine and the game before the
// check, those from expected on what the check must return, log and record. The rows are filled by
// position, so a field added or moved here shifts the values in all of them.
struct InstallationCase {
    const char* name;
    bool modifiedExecutable;
    System system;
    std::vector<Marker> markers;
    // These two say what the game directory ships, which is independent of what the system has
    // installed.
    Shipped shipped20;
    Shipped shipped15;
    const char* registeredBefore; // the game's record: nullptr, "2.0" (its shipped copy) or "elsewhere"
    bool rival;                   // a second installer registers its own copy right after ours
    // What useModifiedExecutable() must return.
    bool expected;
    std::vector<std::string> checked; // the "Checking" lines of the versions checked
    std::vector<std::string> forced;  // the "forced by file" lines, in order
    const char* registeredAfter;      // nullptr, "2.0", "1.5", "elsewhere" or "rival"
    std::vector<RegistryView> opened; // the views keys were opened in
    // Messages as "LEVEL|text"; {game}, {system}, {elsewhere} and {rival}
    // stand for those paths.
    std::vector<std::string> logged;
};

// Lets a failing case be printed by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const InstallationCase& c)
{
    return out << c.name;
}

// These three lists must stay above INSTALLATION_CASES. Objects in one source file are initialised
// from top to bottom, and the table copies the lists while it is being built.
const std::vector<RegistryView> NONE_OPENED;
const std::vector<RegistryView> OPENED_ONCE = {RegistryView::DEFAULT};
// The order is that of the retries after a refused opening.
const std::vector<RegistryView> ALL_VIEWS = {RegistryView::DEFAULT, RegistryView::VIEW_64, RegistryView::VIEW_32};

// The rows cover the choice of version, then the shipped files, then the registration. In
// NewerOldMarkerForces15 the system has 2.0, useNewAir is 100 seconds old and useOldAir 10: the
// log first names 2.0 as forced, then 1.5, and 1.5 is the one checked and registered. With equal
// ages of 50 it stays at 2.0. An empty last list means that no further messages are looked for.
const InstallationCase INSTALLATION_CASES[] = {
    {"NoModifiedExecutable", false, System::AIR_2_0, {}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, false,
     {}, {}, nullptr, NONE_OPENED,
     {"ERROR|Checking Adobe AIR Installation...............", "WARN |Custom Exe is not present on disk : KeltoMod"}},
    {"System20IsRegistered", true, System::AIR_2_0, {}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, true,
     {"Checking Air 2.0"}, {}, "2.0", OPENED_ONCE,
     {"ERROR|Checking Adobe AIR Installation...............", "INFO |System Air version installed: Air 2.0",
      "INFO |  Air 2.0 installation seems to be OK : {system}/2.0/Adobe AIR.dll",
      "INFO |  Kelto Binary not in registry, or inexistant or invalid path. Trying to install...",
      "INFO |  Kelto Binary installed in registry. Checking path...",
      "INFO |  Kelto Binary path is now ok, binary file present. Everything's fine."}},
    {"BothDetectedPrefers20", true, System::BOTH, {}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, true,
     {"Checking Air 2.0"}, {}, "2.0", OPENED_ONCE, {"INFO |System Air version installed: Air 2.0"}},
    {"NewerOldMarkerForces15", true, System::AIR_2_0, {{"useNewAir", 100}, {"useOldAir", 10}}, Shipped::COMPLETE,
     Shipped::COMPLETE, nullptr, false, true, {"Checking Air 1.5"}, {"Air 2.0 forced by file", "Air 1.5 forced by file"},
     "1.5", OPENED_ONCE, {"INFO |  Component path not found for version : Air 1.5. Trying to install"}},
    {"NewerNewMarkerKeeps20", true, System::AIR_2_0, {{"useNewAir", 10}, {"useOldAir", 100}}, Shipped::COMPLETE,
     Shipped::COMPLETE, nullptr, false, true, {"Checking Air 2.0"}, {"Air 2.0 forced by file"}, "2.0", OPENED_ONCE, {}},
    {"MarkersOfEqualAgeKeep20", true, System::AIR_2_0, {{"useNewAir", 50}, {"useOldAir", 50}}, Shipped::COMPLETE,
     Shipped::COMPLETE, nullptr, false, true, {"Checking Air 2.0"}, {"Air 2.0 forced by file"}, "2.0", OPENED_ONCE, {}},
    {"OldMarkerAloneForces15", true, System::AIR_2_0, {{"useOldAir", 10}}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr,
     false, true, {"Checking Air 1.5"}, {"Air 1.5 forced by file"}, "1.5", OPENED_ONCE, {}},
    {"System15IgnoresTheNewerNewMarker", true, System::AIR_1_5, {{"useNewAir", 10}, {"useOldAir", 100}},
     Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, true, {"Checking Air 1.5"}, {"Air 1.5 forced by file"}, "1.5",
     OPENED_ONCE,
     {"INFO |System Air version installed: Air 1.5",
      "INFO |  Air 1.5 installation seems to be OK : {system}/1.5/Adobe AIR.dll"}},
    {"System15WithOnlyTheNewMarker", true, System::AIR_1_5, {{"useNewAir", 10}}, Shipped::COMPLETE, Shipped::COMPLETE,
     nullptr, false, true, {"Checking Air 1.5"}, {}, "1.5", OPENED_ONCE, {}},
    {"NothingDetectedIgnoresMarkers", true, System::AIR_2_0_GONE, {{"useOldAir", 10}, {"useNewAir", 20}},
     Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, true, {"Checking Air 2.0"}, {}, "2.0", OPENED_ONCE,
     {"INFO |System Air Version can't be detected.", "INFO |Defaulting to 2.0",
      "INFO |  Component path not found for version : Air 2.0. Trying to install"}},
    {"RuntimeWithoutItsResource", true, System::AIR_2_0, {}, Shipped::WITHOUT_RESOURCE, Shipped::COMPLETE, nullptr,
     false, false, {"Checking Air 2.0"}, {}, nullptr, NONE_OPENED,
     {"ERROR|  Resource Resources/Webkit.dll not present. Avoiding this version",
      "ERROR|Version Air 2.0 can't be used. Default binary will be used"}},
    {"ShippedCopyMissing", true, System::AIR_1_5, {}, Shipped::COMPLETE, Shipped::NONE, nullptr, false, false,
     {"Checking Air 1.5"}, {}, nullptr, NONE_OPENED,
     {"ERROR|  Kelto Binary not found from relative path : {game}/.runtime/1.5/Adobe AIR.dll",
      "ERROR|Version Air 1.5 can't be used. Default binary will be used"}},
    {"AlreadyRegistered", true, System::AIR_2_0, {}, Shipped::COMPLETE, Shipped::COMPLETE, "2.0", false, true,
     {"Checking Air 2.0"}, {}, "2.0", NONE_OPENED,
     {"INFO |  Kelto Binary path is ok, binary file present. Everything's fine."}},
    {"StaleRegistrationReplaced", true, System::AIR_2_0, {}, Shipped::COMPLETE, Shipped::COMPLETE, "elsewhere", false,
     true, {"Checking Air 2.0"}, {}, "2.0", OPENED_ONCE,
     {"INFO |  Path to binary in registry is not what we're looking for : {elsewhere}",
      "INFO |  Kelto Binary path is now ok, binary file present. Everything's fine."}},
    {"RegistrationRefused", true, System::NOTHING, {}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr, false, false,
     {"Checking Air 2.0"}, {}, nullptr, ALL_VIEWS,
     {"INFO |System Air Version can't be detected.", "ERROR|Unable to open Registry :  2. Trying with 64_64 flag",
      "ERROR|Still unable to open Registry. Trying with 64_32 flag", "ERROR|Definitely unable to open Registry :  2.",
      "ERROR|  Registry not opened :  2. Air not installed ?",
      "ERROR|Version Air 2.0 can't be used. Default binary will be used"}},
    {"RegistrationReadsBackAnotherPath", true, System::AIR_2_0, {}, Shipped::COMPLETE, Shipped::COMPLETE, nullptr, true,
     false, {"Checking Air 2.0"}, {}, "rival", OPENED_ONCE,
     {"INFO |  Kelto Binary installed in registry. Checking path...",
      "ERROR|Path to binary in registry is not what we're looking for : {rival}",
      "ERROR|Version Air 2.0 can't be used. Default binary will be used"}},
};

// Markers get times this many seconds before a fixed moment.
constexpr std::time_t kMarkerBase = 1700000000;

// Gives the check a machine and a game of its own: store, system runtime, game directory and log
// are all inside the sandbox. install() prepares a case, the check runs on the watched installer,
// and gameRecord(), infoLines() and the installer's own records show what it did. The members
// depend on their order, since the sandbox must exist before the log and the current directory
// that use it, and must outlive them.
class AirInstallerTest : public ::testing::Test {
protected:
    AirInstallerTest()
    {
        // Has to happen before anything is registered or checked, because this variable decides
        // where the machine-wide store is.
        environment.set("VANTOR_REGISTRY_DIR", (sandbox / "registry").string());
        // A bare file name, which is found because the tests run with the game directory as the
        // current one.
        VantorConfiguration::getInstance()->setProperty(L"GAME_EXECUTABLE_MOD", L"KeltoMod");
    }

    // The runtime's own files where a system installation put them.
    fs::path systemRuntime(const std::string& version) const
    {
        // Writes the file on each call, so asking for the path also makes the runtime present.
        return sandbox.writeFile(fs::path("system") / version / "Adobe AIR.dll", "AIR " + version);
    }

    // Turns the first half of a case into files and records. It must run before the check, and
    // once per test, since registering appends to the store.
    void install(const InstallationCase& c)
    {
        if (c.modifiedExecutable)
            sandbox.writeFile("game/KeltoMod", "modified game");
        const AirInstaller::Codes codes = AirInstaller::Codes::builtIn();
        // In the product codes, index 0 stands for 2.0 and index 1 for 1.5. BOTH passes this
        // condition and the next one.
        if (c.system == System::AIR_2_0 || c.system == System::BOTH)
            test::registerRuntimeComponent(codes.runtimeProducts[0], systemRuntime("2.0"));
        if (c.system == System::AIR_1_5 || c.system == System::BOTH)
            test::registerRuntimeComponent(codes.runtimeProducts[1], systemRuntime("1.5"));
        // Records the path without writing the file. This differs from NOTHING, where no record is
        // made and the component's key does not exist either, so that registering the game is
        // refused.
        if (c.system == System::AIR_2_0_GONE)
            test::registerRuntimeComponent(codes.runtimeProducts[0], sandbox / "system" / "2.0" / "Adobe AIR.dll");
        // An age of 10 gives 1699999990 and an age of 100 gives 1699999900, so the smaller age is
        // the newer file. Counting from a fixed moment makes equal ages give exactly equal times.
        for (const Marker& marker : c.markers)
            fs::last_write_time(sandbox.writeFile(fs::path("game") / marker.name, ""), kMarkerBase - marker.ageSeconds);
        for (const auto& [version, shipped] : {std::pair{"2.0", c.shipped20}, std::pair{"1.5", c.shipped15}}) {
            if (shipped != Shipped::NONE)
                test::shipRuntime(game, version, shipped == Shipped::COMPLETE);
        }
        // For "2.0" this relies on the shipping step above to have put the file there, as copy()
        // only names it. For "elsewhere" copy() writes the file itself, so the stale record points
        // to a library that exists but is the wrong one.
        if (c.registeredBefore != nullptr)
            test::registerRuntimeComponent(codes.gameProduct, copy(c.registeredBefore));
        if (c.rival)
            installer.rivalCopy = copy("rival");
    }

    // Where each named copy of the runtime library is.
    fs::path copy(const std::string& name) const
    {
        // The shipped copies are only named, not created, so that a case with Shipped::NONE keeps
        // its library missing.
        if (name == "2.0" || name == "1.5")
            return game / ".runtime" / name / "Adobe AIR.dll";
        // Any other name gets a real file in a directory of that name beside the game. A repeated
        // call gives the same path, which is why the expectations can ask for it again.
        return sandbox.writeFile(fs::path(name) / "Adobe AIR.dll", name);
    }

    // The game's record of the runtime component, as the store holds it.
    std::optional<std::string> gameRecord() const
    {
        // Reads the store directly instead of through the watched installer, so looking at the
        // result leaves the counted queries and views alone. Nothing is returned both when the
        // component has no key and when the key has no value for the game.
        const AirInstaller::Codes codes = AirInstaller::Codes::builtIn();
        const auto key = platform::RegistryKey::openMachineKey(platform::componentKeyPath(codes.runtimeComponent));
        const auto value = key ? key->value(platform::packedInstallerCode(codes.gameProduct)) : std::nullopt;
        return value ? std::optional<std::string>(value->text) : std::nullopt;
    }

    // Puts the sandbox's real paths into an expected message: "{game}/.runtime/1.5/Adobe AIR.dll"
    // begins with the game directory afterwards. The first occurrence of each placeholder is
    // replaced. Building the table calls copy(), which writes the "elsewhere" and "rival" files,
    // so it is used after the check has run.
    std::string withPaths(std::string text) const
    {
        const std::pair<const char*, fs::path> paths[] = {
            {"{game}", game}, {"{system}", sandbox / "system"}, {"{elsewhere}", copy("elsewhere")}, {"{rival}", copy("rival")}};
        for (const auto& [name, path] : paths) {
            const size_t at = text.find(name);
            if (at != std::string::npos)
                text.replace(at, std::string(name).size(), path.string());
        }
        return text;
    }

    // Keeps the log's order and its repetitions. Comparing the result with a list therefore also
    // catches a version that was checked twice or a marker reported in the wrong order.
    std::vector<std::string> infoLines(const std::string& pattern) const
    {
        std::vector<std::string> lines;
        // The level is five characters wide, hence the space after INFO.
        for (const std::string& line : log.messages("INFO ")) {
            if (line.find(pattern) != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    test::TestSandbox sandbox;
    test::LogCapture log{sandbox / "vantor.log"};
    test::ScopedEnvironment environment;
    fs::path game = sandbox / "game";
    // The comma expression creates the directory first, because it must exist before it can become
    // the current one.
    test::ScopedCurrentDirectory inGame{(fs::create_directories(sandbox / "game"), sandbox / "game")};
    WatchedInstaller installer;
};

// Joins the fixture with the table, so that GetParam() gives the row for the current run.
class InstallationTest : public AirInstallerTest, public ::testing::WithParamInterface<InstallationCase> {};

TEST_P(InstallationTest, ChoosesChecksAndRegistersTheShippedRuntime)
{
    const InstallationCase& c = GetParam();
    install(c);

    EXPECT_EQ(AirInstaller(installer).useModifiedExecutable(), c.expected);

    EXPECT_EQ(infoLines("Checking Air"), c.checked);
    EXPECT_EQ(infoLines("forced by file"), c.forced);
    // No expected name means that the game must have no record at all. Otherwise the name becomes
    // a path, for example "rival" the library in the sandbox's rival directory.
    const std::optional<std::string> expectedRecord =
        c.registeredAfter != nullptr ? std::optional<std::string>(copy(c.registeredAfter).string()) : std::nullopt;
    EXPECT_EQ(gameRecord(), expectedRecord);
    // Compares the whole list, so an attempt too many fails as well. A game that is already
    // registered must not open a key for writing at all.
    EXPECT_EQ(installer.views, c.opened);
    // Without a modified executable the check must end before it asks for any component.
    if (!c.modifiedExecutable) {
        EXPECT_EQ(installer.queries, 0);
    }
    for (const std::string& expected : c.logged) {
        // "INFO |Defaulting to 2.0" splits into the level "INFO " at positions 0 to 4 and the text
        // from position 6 on, skipping the bar. The levels in the table therefore need their
        // padding to five characters. Contains leaves other messages and their order open.
        const std::string level = expected.substr(0, 5);
        EXPECT_THAT(log.messages(level), Contains(withPaths(expected.substr(6)))) << level;
    }
    // A failure inside the check is logged and also ends in false. Without this line, a case that
    // expects false could pass because of an exception and not for the reason it describes.
    EXPECT_THAT(log.messages("ERROR"), ::testing::Not(Contains(StartsWith("Exception"))));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AirInstaller, InstallationTest, ::testing::ValuesIn(INSTALLATION_CASES),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The game directory removed under a running launcher: the check cannot
// name the shipped copy and the default executable is used.
TEST_F(AirInstallerTest, AFailingFileSystemEndsInTheDefaultExecutable)
{
    // Placed outside the game directory and configured by its full path, so it survives the
    // removal below. The check then gets past the search for the modified executable and fails
    // later, at the shipped copy.
    const fs::path modified = sandbox.writeFile("elsewhere/KeltoMod", "modified game");
    VantorConfiguration::getInstance()->setProperty(L"GAME_EXECUTABLE_MOD", modified.wstring());
    test::registerRuntimeComponent(AirInstaller::Codes::builtIn().runtimeProducts[0], systemRuntime("2.0"));
    // The process is still inside this directory, so relative paths can no longer be resolved from
    // here on.
    fs::remove_all(game);

    EXPECT_FALSE(AirInstaller(installer).useModifiedExecutable());
    EXPECT_THAT(log.messages("ERROR"), Contains(StartsWith("Exception : ")));
    // The failure must come before anything is registered for the game.
    EXPECT_EQ(gameRecord(), std::nullopt);
}

// Three products ask for the same component. The first has a record and its file, and gets the
// path. The second has a record without a file, and gets ABSENT with an empty path. The game has
// no record, and gets UNKNOWN even though the component's key exists.
TEST_F(AirInstallerTest, ComponentPathsAreGivenOnlyForInstalledComponents)
{
    const AirInstaller::Codes codes = AirInstaller::Codes::builtIn();
    test::registerRuntimeComponent(codes.runtimeProducts[0], systemRuntime("2.0"));
    test::registerRuntimeComponent(codes.runtimeProducts[1], sandbox / "system" / "1.5" / "Adobe AIR.dll");
    AirInstaller check(installer);

    const platform::ComponentPath installed = check.componentPath(codes.runtimeProducts[0], codes.runtimeComponent);
    EXPECT_TRUE(installed.isLocal());
    EXPECT_EQ(installed.path, sandbox / "system" / "2.0" / "Adobe AIR.dll");
    const platform::ComponentPath gone = check.componentPath(codes.runtimeProducts[1], codes.runtimeComponent);
    EXPECT_EQ(gone.state, platform::INSTALL_STATE_ABSENT);
    EXPECT_TRUE(gone.path.empty());
    EXPECT_EQ(check.componentPath(codes.gameProduct, codes.runtimeComponent).state, platform::INSTALL_STATE_UNKNOWN);
}

} // namespace
