/*
 * Checks the machine facts on their way from the system to the game's command line: the text
 * encoding, the table that holds the facts by key, the Linux sources, and the summary record. The
 * table tests use a scripted collector that notes each group it is asked for, while the Linux
 * tests mostly point the real collector at a sandbox laid out like /proc, /sys and /etc, so that
 * the right answers are known. The table keeps the first value it gets for a key and asks again
 * only for what is missing, so a case that needs other answers builds a new table. One test reads
 * the real machine and can check only the form of the values.
 */
#include "system/hardwareInfos/HardwareInformation.h"
#include "system/hardwareInfos/HardwareInformationLinux.h"
#include "system/hardwareInfos/HardwareInformationProxy.h"
#include "system/hardwareInfos/SysinfosArgument.h"

#include "support/LogCapture.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace Vantor {
namespace {

using test::TestSandbox;

// A machine may lack these facts, so the test on the real machine checks their form only where
// they are present.
const char* const kGraphicsKeys[] = {"DIRECT3D_INSTALLED", "DIRECT3D_SUPPORTED", "GPU_VENDOR", "GPU_MODEL",
                                     "GPU_MEMORY"};

// --- Base64 for the game's command line ------------------------------------

TEST(SysinfosArgumentTest, EncodesKnownVectorsWithoutPadding)
{
    // The inputs cover each remainder of the length divided by three. "f" is 01100110: its first
    // six bits are 25, Z, and the last two filled up with zeros are 32, g, giving "Zg" where
    // padded Base64 adds two equals signs. The zero byte needs an explicit length, and bytes from
    // 0x80 up show that a signed char does not spoil the bits.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0", 1), "AA"},
        {"\xff\xfe", "//4"},
        {"\xfb\xff\xbf", "+/+/"},
        {"CPU_CORES:4\n", "Q1BVX0NPUkVTOjQK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64WithoutPadding(c.in), c.out) << c.in;
}

TEST(SysinfosArgumentTest, LeavesOutTheMacAddressAndNeverEndsInPadding)
{
    // The entries are given out of order, and the text comes out sorted by key. Without the MAC
    // address it has 23 bytes, 12 for the first line and 11 for the second, which is two more than
    // a multiple of three. Padded Base64 would therefore end in one equals sign, so the check on
    // the last character really tests something.
    const HardwareEntries entries{{"RAM_FREE", "1"}, {"MAC_ADDRESS", "001122334455"}, {"CPU_CORES", "8"}};
    EXPECT_EQ(sysinfosText(entries), "CPU_CORES:8\nRAM_FREE:1\n");
    const std::wstring argument = sysinfosArgument(entries);
    EXPECT_EQ(argument, L"--sysinfos=Q1BVX0NPUkVTOjgKUkFNX0ZSRUU6MQo");
    EXPECT_NE(argument.back(), L'=');
}

// --- The table ---------------------------------------------------------------

TEST(HardwareInformationTest, UtcOffsetIsTheNegatedStandardBiasInHours)
{
    // The bias is in minutes, counted from local time to UTC, so the sign turns round: -330 gives
    // 330 / 60 = 5.5 and 300 gives -5. Quarter hours keep two decimals, as in 5.75, and whole
    // hours have no decimal point.
    const struct {
        long bias;
        const char* text;
    } cases[] = {{-330, "5.5"}, {300, "-5"}, {-345, "5.75"}, {0, "0"}, {-60, "1"}, {210, "-3.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatUtcOffset(c.bias), c.text) << c.bias;
}

// Answers from a script and counts what it was asked.
class ScriptedCollector : public HardwareGroupCollector {
public:
    // Both containers belong to the test and are held by reference, so they must outlive the table
    // that owns this collector. In return the test can change the answers and read the calls after
    // handing the collector over.
    explicit ScriptedCollector(std::map<HardwareGroup, HardwareEntries>& answers, std::vector<HardwareGroup>& calls)
        : answers_(answers)
        , calls_(calls)
    {
    }
    HardwareEntries collect(HardwareGroup group) override
    {
        calls_.push_back(group);
        // A group without a scripted answer gets an empty set here, since operator[] inserts one;
        // the table then sees a group that found nothing.
        return answers_[group];
    }

private:
    std::map<HardwareGroup, HardwareEntries>& answers_;
    std::vector<HardwareGroup>& calls_;
};

TEST(HardwareInformationTest, UnknownKeyRunsNoCollector)
{
    std::map<HardwareGroup, HardwareEntries> answers;
    std::vector<HardwareGroup> calls;
    HardwareInformation table(std::make_unique<ScriptedCollector>(answers, calls));
    EXPECT_FALSE(table.ensure("NOT_A_KEY"));
    // Keys are case-sensitive: CPU_CORES is known, its lower-case form is not. Both must be turned
    // down before any group is chosen, which the empty call list shows.
    EXPECT_FALSE(table.ensure("cpu_cores"));
    EXPECT_TRUE(calls.empty());
}

TEST(HardwareInformationTest, ValuesAreNeverReplacedAndMissingKeysRerunTheirGroup)
{
    std::map<HardwareGroup, HardwareEntries> answers;
    answers[HardwareGroup::Processor] = {{"CPU_CORES", "4"}};
    answers[HardwareGroup::Memory] = {{"RAM_TOTAL", "100"}, {"RAM_FREE", "50"}};
    std::vector<HardwareGroup> calls;
    HardwareInformation table(std::make_unique<ScriptedCollector>(answers, calls));

    table.refresh();
    // CPU_FREQ and CPU_VENDOR are missing: the processor group runs once for
    // each of the two and once for CPU_CORES, which comes between them.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), HardwareGroup::Processor), 2);
    // One run is enough for two keys: it stores both RAM_TOTAL and RAM_FREE, so the second is
    // already there when its turn comes.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), HardwareGroup::Memory), 1);

    // The processor group runs again because it still lacks keys, and now offers both a new
    // CPU_FREQ and a different CPU_CORES. Only the first may be taken; the 16 must not replace the
    // stored 4.
    answers[HardwareGroup::Processor] = {{"CPU_CORES", "16"}, {"CPU_FREQ", "1000"}};
    answers[HardwareGroup::Memory] = {{"RAM_TOTAL", "999"}, {"RAM_FREE", "999"}};
    // Cleared so that the count below covers the second refresh alone. Memory was complete, so its
    // new values must not even be asked for.
    calls.clear();
    table.refresh();
    const HardwareEntries entries = table.entries();
    EXPECT_EQ(entries.at("CPU_CORES"), "4");
    EXPECT_EQ(entries.at("CPU_FREQ"), "1000");
    EXPECT_EQ(entries.at("RAM_TOTAL"), "100");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), HardwareGroup::Memory), 0);
    // A key its group never delivers stays missing, and ensure reports that with false however
    // often the group has run.
    EXPECT_FALSE(table.ensure("CPU_VENDOR"));
}

TEST(HardwareInformationTest, WideEntriesComeInKeyOrder)
{
    std::map<HardwareGroup, HardwareEntries> answers;
    // The literal is split after the é because b is a hexadecimal digit: written in one piece,
    // \xa9b would be read as a single escape.
    answers[HardwareGroup::OperatingSystem] = {{"OS_FAMILY", "Linux"}, {"OS_DETAIL", "D\xc3\xa9" "bian"}};
    answers[HardwareGroup::Architecture] = {{"CPU_ARCH", "x86_64"}};
    std::vector<HardwareGroup> calls;
    HardwareInformation table(std::make_unique<ScriptedCollector>(answers, calls));
    const auto wide = table.refreshedWideEntries();
    // An assertion rather than an expectation, because the lines below index the vector and must
    // not run on a shorter one.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0], std::make_pair(std::wstring(L"CPU_ARCH"), std::wstring(L"x86_64")));
    EXPECT_EQ(wide[1], std::make_pair(std::wstring(L"OS_DETAIL"), std::wstring(L"D\u00e9bian")));
    EXPECT_EQ(wide[2].first, L"OS_FAMILY");
}

TEST(HardwareInformationTest, IsOneInstancePerProcess)
{
    EXPECT_EQ(HardwareInformation::getInstance(), HardwareInformation::getInstance());
}

// --- Linux sources over a fake tree -----------------------------------------

void writeInterface(const TestSandbox& root, const std::string& name, int index, int type, const std::string& address,
                    bool wireless = false)
{
    // Lays out one adapter the way Linux shows it under /sys/class/net, each value ending in a
    // line break. The type is the kernel's hardware type: 1 is Ethernet and 772 the loopback
    // device.
    const std::string dir = "sys/class/net/" + name + "/";
    root.writeFile(dir + "ifindex", std::to_string(index) + "\n");
    root.writeFile(dir + "type", std::to_string(type) + "\n");
    root.writeFile(dir + "address", address + "\n");
    // A wireless adapter also has type 1, so only the wireless directory tells it from a wired
    // one. The file inside serves to make that directory exist.
    if (wireless)
        root.writeFile(dir + "wireless/.present", "");
}

struct Card {
    std::string name;
    std::string vendor;
    // Vendor and device are hexadecimal text with 0x in front, as the kernel publishes them; the
    // table is expected to give them in decimal.
    std::string device;
    std::string vram; // empty: not published
    // Empty means that no boot_vga file is written, while "1" marks the card the machine booted
    // with.
    std::string bootVga;
};

void writeCard(const TestSandbox& root, const Card& card)
{
    const std::string dir = "sys/class/drm/" + card.name + "/device/";
    root.writeFile(dir + "vendor", card.vendor + "\n");
    root.writeFile(dir + "device", card.device + "\n");
    if (!card.vram.empty())
        root.writeFile(dir + "mem_info_vram_total", card.vram + "\n");
    if (!card.bootVga.empty())
        root.writeFile(dir + "boot_vga", card.bootVga + "\n");
    // Connectors stand beside the cards under names such as card0-DP-1. They are no cards
    // themselves, so every case also checks that such a name does not disturb the choice.
    root.writeFile("sys/class/drm/" + card.name + "-DP-1/status", "connected\n");
}

TEST(HardwareInformationLinuxTest, FirstWiredEthernetAdapterGivesTheMacAddress)
{
    TestSandbox root;
    writeInterface(root, "lo", 1, 772, "00:00:00:00:00:00");
    writeInterface(root, "wlan0", 2, 1, "66:77:88:99:aa:bb", true);
    writeInterface(root, "enp9s0", 4, 1, "ff:ee:dd:cc:bb:aa");
    // Loopback falls out by its type and wlan0 by its wireless directory. Of the two wired
    // adapters, this one wins with index 3 against 4 although it is written last, so the order of
    // creation does not decide.
    writeInterface(root, "enp3s0", 3, 1, "00:1a:2b:3c:4d:5e");
    HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>(root.path()));
    ASSERT_TRUE(table.ensure("MAC_ADDRESS"));
    EXPECT_EQ(table.entries().at("MAC_ADDRESS"), "001A2B3C4D5E");
}

TEST(HardwareInformationLinuxTest, WirelessOnlyMachineHasNoMacAddress)
{
    TestSandbox root;
    writeInterface(root, "lo", 1, 772, "00:00:00:00:00:00");
    writeInterface(root, "wlp2s0", 2, 1, "66:77:88:99:aa:bb", true);
    HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>(root.path()));
    // There is no fallback to the wireless or loopback address: the key stays absent.
    EXPECT_FALSE(table.ensure("MAC_ADDRESS"));
}

TEST(HardwareInformationLinuxTest, GraphicsComeFromTheDisplayCard)
{
    const Card amd{"card0", "0x1002", "0x73bf", "17163091968", ""};
    const Card intel{"card1", "0x8086", "0x9a49", "", ""};
    Card intelBoot = intel;
    intelBoot.bootVga = "1";
    // The identifiers change from hexadecimal to decimal: 0x1002 is 4098, 0x73bf is 29631, 0x8086
    // is 32902. With two cards the first one counts unless another has boot_vga set. In the last
    // case GPU_MEMORY must be absent: the memory of the AMD card may not be reported for the Intel
    // one.
    const struct {
        const char* name;
        std::vector<Card> cards;
        std::map<std::string, std::string> expected; // "" value: key absent
    } cases[] = {
        {"no card", {}, {{"GPU_VENDOR", ""}, {"GPU_MODEL", ""}, {"GPU_MEMORY", ""}}},
        {"AMD", {amd}, {{"GPU_VENDOR", "4098"}, {"GPU_MODEL", "29631"}, {"GPU_MEMORY", "17163091968"}}},
        {"Intel", {intel}, {{"GPU_VENDOR", "32902"}, {"GPU_MODEL", "39497"}, {"GPU_MEMORY", ""}}},
        {"AMD first", {amd, intel}, {{"GPU_VENDOR", "4098"}, {"GPU_MODEL", "29631"}}},
        {"Intel booted", {amd, intelBoot}, {{"GPU_VENDOR", "32902"}, {"GPU_MEMORY", ""}}},
    };
    for (const auto& c : cases) {
        TestSandbox root;
        // A plain file among the cards, as on a real system; it must not be taken for a card,
        // above all in the case without any.
        root.writeFile("sys/class/drm/version", "drm 1.1.0 20060810\n");
        for (const Card& card : c.cards)
            writeCard(root, card);
        HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>(root.path()));
        table.refresh();
        const HardwareEntries entries = table.entries();
        // Only the keys a case lists are compared, so a row can leave out what it does not care
        // about.
        for (const auto& [key, value] : c.expected) {
            if (value.empty()) {
                EXPECT_EQ(entries.count(key), 0u) << c.name << " " << key;
            } else {
                EXPECT_EQ(entries.count(key) ? entries.at(key) : "(absent)", value) << c.name << " " << key;
            }
        }
        // Direct3D and the driver date are Windows facts; on Linux their keys stay absent whatever
        // card is found.
        EXPECT_EQ(entries.count("DIRECT3D_INSTALLED") + entries.count("DIRECT3D_SUPPORTED"), 0u) << c.name;
        EXPECT_EQ(entries.count("VIDEO_DRIVER_INSTALLATION_DATE"), 0u) << c.name;
    }
}

TEST(HardwareInformationLinuxTest, OperatingSystemIsKernelAndDistribution)
{
    TestSandbox root;
    root.writeFile("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    root.writeFile("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>(root.path()));
    table.refresh();
    HardwareEntries entries = table.entries();
    EXPECT_EQ(entries.at("OS_FAMILY"), "Linux");
    // Only the first two numbers of the release are kept: 6.1.0-18-amd64 becomes 6.1. The detail
    // comes from PRETTY_NAME without its quotes, not from NAME or ID.
    EXPECT_EQ(entries.at("OS_VERSION"), "6.1");
    EXPECT_EQ(entries.at("OS_DETAIL"), "Debian GNU/Linux 12 (bookworm)");

    // The machine changes; the table keeps what it already handed out.
    root.writeFile("proc/sys/kernel/osrelease", "6.9.2\n");
    root.writeFile("etc/os-release", "PRETTY_NAME=\"Other\"\n");
    // The first refresh found no adapter, so this key was still missing and can be filled by the
    // second one, unlike the system facts that were already stored.
    writeInterface(root, "eth0", 2, 1, "00:11:22:33:44:55");
    table.refresh();
    entries = table.entries();
    EXPECT_EQ(entries.at("OS_VERSION"), "6.1");
    EXPECT_EQ(entries.at("OS_DETAIL"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(entries.at("MAC_ADDRESS"), "001122334455");
}

TEST(HardwareInformationLinuxTest, UtcOffsetIgnoresDaylightSaving)
{
    // In TZ the sign runs against common usage: IST-5:30 lies east of Greenwich and gives 5.5. The
    // second zone has a summer time rule and must give -5 on any day of the year, so the result
    // does not depend on when the test runs.
    const struct {
        const char* tz;
        const char* offset;
    } cases[] = {{"IST-5:30", "5.5"}, {"EST5EDT,M3.2.0,M11.1.0", "-5"}, {"NPT-5:45", "5.75"}, {"UTC0", "0"}};
    for (const auto& c : cases) {
        test::ScopedEnvironment environment;
        environment.set("TZ", c.tz);
        // The root has no files, so the offset can only come from the process's time zone
        // settings.
        HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>("/nonexistent"));
        ASSERT_TRUE(table.ensure("UTC_OFFSET"));
        EXPECT_EQ(table.entries().at("UTC_OFFSET"), c.offset) << c.tz;
    }
    // The C library keeps the zone it last parsed, so TZ is read once more after the last case's
    // environment has gone out of scope.
    tzset();
}

TEST(HardwareInformationLinuxTest, LanguageNeedsAFiveCharacterLocaleName)
{
    // The part before the dot must have exactly five characters, of which the first two are the
    // language: fr_FR gives fr. de has two, C has one and zh_Hans_CN has ten, so these give no
    // language at all.
    const struct {
        const char* locale;
        const char* language; // "": absent
    } cases[] = {{"fr_FR.UTF-8", "fr"}, {"pt_BR", "pt"}, {"de", ""}, {"C", ""}, {"zh_Hans_CN", ""}};
    for (const auto& c : cases) {
        test::ScopedEnvironment environment;
        // LC_ALL takes precedence over LANG and the other locale variables, so the settings of the
        // machine running the test do not matter.
        environment.set("LC_ALL", c.locale);
        HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>("/nonexistent"));
        const bool found = table.ensure("USER_LANGUAGE");
        EXPECT_EQ(found, *c.language != '\0') << c.locale;
        if (found) {
            EXPECT_EQ(table.entries().at("USER_LANGUAGE"), c.language);
        }
    }
}

TEST(HardwareInformationLinuxTest, RealMachineGivesWellFormedValues)
{
    HardwareInformation table(std::make_unique<LinuxHardwareGroupCollector>());
    table.refresh();
    const HardwareEntries entries = table.entries();
    // The whole text must match: 0 and 1200 pass, while an empty text, a sign, a decimal point or
    // a leading zero as in 012 fails.
    const std::regex number("0|[1-9][0-9]*");
    for (const char* key : {"CPU_CORES", "CPU_FREQ", "RAM_TOTAL", "RAM_FREE", "DISK_SIZE", "DISK_FREE"}) {
        // Stops the test here if a key is missing, because at() on the next line would throw.
        ASSERT_EQ(entries.count(key), 1u) << key;
        EXPECT_TRUE(std::regex_match(entries.at(key), number)) << key << "=" << entries.at(key);
    }
    EXPECT_EQ(entries.at("OS_FAMILY"), "Linux");
    EXPECT_TRUE(std::regex_match(entries.at("OS_VERSION"), std::regex("[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(std::regex_match(entries.at("UTC_OFFSET"), std::regex("-?[0-9]+(\\.[0-9]+)?")));
    EXPECT_FALSE(entries.at("CPU_ARCH").empty());
    // The vendor text a processor reports through CPUID has 12 characters; it is checked only
    // where the key is present.
    if (entries.count("CPU_VENDOR")) {
        EXPECT_EQ(entries.at("CPU_VENDOR").size(), 12u);
    }
    if (entries.count("MAC_ADDRESS")) {
        EXPECT_TRUE(std::regex_match(entries.at("MAC_ADDRESS"), std::regex("[0-9A-F]{12}")));
    }
    for (const char* key : kGraphicsKeys) {
        if (entries.count(key)) {
            EXPECT_TRUE(std::regex_match(entries.at(key), number)) << key;
        }
    }
    // Catches a collector that delivers a key the table cannot assign to a group.
    for (const auto& [key, value] : entries)
        EXPECT_TRUE(hardwareGroupOfKey(key).has_value()) << key;
}

// --- The summary record ------------------------------------------------------

TEST(HardwareInformationProxyTest, CollectsTheSummaryInOrder)
{
    TestSandbox sandbox;
    sandbox.writeFile("root/proc/sys/kernel/osrelease", "5.10.0-28-amd64\n");
    sandbox.writeFile("root/etc/os-release", "PRETTY_NAME='Debian GNU/Linux 11 (bullseye)'\n");
    // Two cores with two hyper-threads each.
    for (int cpu = 0; cpu < 4; ++cpu) {
        const std::string dir = "root/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        sandbox.writeFile(dir + "physical_package_id", "0\n");
        // The core ids run 0, 1, 0, 1 in one package, so CPUs 0 and 2 share a core, as do 1 and 3.
        // Four logical processors therefore count as two cores.
        sandbox.writeFile(dir + "core_id", std::to_string(cpu % 2) + "\n");
    }
    sandbox.writeFile("root/sys/devices/system/cpu/online", "0-3\n");
    // The log lies beside the fake root, not in it, and has to be captured before collect writes
    // its first message.
    test::LogCapture capture(sandbox / "log.txt");
    HardwareInformationProxy record(sandbox / "root");
    record.collect();

    EXPECT_EQ(record.osVersion, "5.10");
    EXPECT_EQ(record.osServicePack, "Debian GNU/Linux 11 (bullseye)");
    EXPECT_FALSE(record.osName.empty());
    EXPECT_GT(record.processorCount, 0);
    EXPECT_EQ(record.coreCount, 2);
    // The fake tree says nothing about clock speed, memory or disk, so a positive value is all
    // that can be required; the kernel, distribution and core topology are known and compared
    // exactly.
    EXPECT_GT(record.cpuFrequencyMHz, 0.0f);
    EXPECT_GT(record.totalMemory, 0u);
    EXPECT_GT(record.diskCapacity, 0u);
    EXPECT_EQ(capture.messages("DEBUG"), std::vector<std::string>{"Start de la recuparation d'infos materielles"});
    const std::vector<std::string> expected{"Recuperation des informations materielles Linux",
                                            "\t->collectOperatingSystem",
                                            "\t->collectKernelVersion",
                                            "\t->collectProcessorCount",
                                            "\t->collectClockFrequency",
                                            "\t->collectMemory"};
    // The logger's own banner opens every fresh log.
    std::vector<std::string> info = capture.messages("INFO ");
    // rfind with position 0 looks only at the start of the text, so this removes the messages that
    // begin with #. What remains must equal the expected steps in number and order.
    info.erase(std::remove_if(info.begin(), info.end(), [](const std::string& m) { return m.rfind("#", 0) == 0; }),
               info.end());
    EXPECT_EQ(info, expected);
    EXPECT_TRUE(capture.messages("ERROR").empty());
}

} // namespace
} // namespace Vantor
