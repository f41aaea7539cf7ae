/*
 * Tests the news feed reader from the text helpers up to its download thread. Most tests skip the
 * network: parseFeed sets the content, strips a script block, parses and returns the items, and
 * the log shows which warnings or errors were raised. The thread tests run the same steps through
 * start and a real HTTP server, and a SinkRecord catches what the news thread hands over. They
 * stop the helper before checking that nothing was delivered, so that a late call cannot slip
 * past.
 */
#include "xml/RSSHelper.h"

#include "core/TextConversion.h"
#include "net/NetDownloader.h"
#include "net/NetTestFixture.h"
#include "support/NginxServer.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

using namespace Vantor;
using namespace Vantor::test;
using namespace std::chrono_literals;
namespace gregorian = boost::gregorian;

namespace {

// The items go in as raw text, so a caller must do its own XML escaping and may break the document
// on purpose. The channel's title and link come first, so every feed also checks that elements
// before the items are passed over.
std::string feed(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\">\n<channel>\n<title>Orvane news</title>\n<link>http://127.0.0.1/</link>\n" +
           items + "</channel>\n</rss>\n";
}

// Runs the helper's steps by hand without starting its thread, so the address is never fetched.
// The script has to go before parse, because its text may not be valid XML.
std::vector<OrvaneRssItem> parseFeed(const std::string& bytes)
{
    auto helper = std::make_shared<RSSHelper>(L"http://127.0.0.1/unused");
    helper->setContent(bytes);
    helper->stripScript();
    helper->parse();
    const auto items = helper->items();
    return {items.begin(), items.end()};
}

// Looks for a whole line, not for part of one.
bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// What the sink received, for tests that wait on the news thread.
struct SinkRecord {
    // Guards calls and items: the sink runs on the news thread while the test reads them from its
    // own.
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::list<OrvaneRssItem> items;

    // The returned function keeps a pointer to this record, so the record must outlive any helper
    // that may still call it.
    RSSHelper::NewsSink sink()
    {
        return [this](std::list<OrvaneRssItem> received) {
            std::lock_guard<std::mutex> guard(mutex);
            ++calls;
            // Each delivery replaces the one before; only the call count adds up.
            items = std::move(received);
            changed.notify_all();
        };
    }
    bool waitForCall(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before waiting, so a delivery that came earlier is not missed,
        // and a spurious wake-up does not end the wait. Gives false on a timeout.
        return changed.wait_for(lock, timeout, [this] { return calls > 0; });
    }
    int callCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

class RssParseTest : public ::testing::Test {
protected:
    TestSandbox sandbox;
    // Declared after the sandbox because its path is built from it. In the other order the sandbox
    // would not exist yet.
    LogCapture log{sandbox / "vantor.log"};
};

} // namespace

// ---------------------------------------------------------------------------
// Categories

struct CategoryCase {
    const wchar_t* text;
    NewsCategory expected;
};

class CategoryTest : public RssParseTest, public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(CategoryTest, FirstTableTextFoundWins)
{
    OrvaneRssItem item;
    item.categoryText = GetParam().text;
    EXPECT_EQ(item.category(), GetParam().expected);
    EXPECT_TRUE(log.messages("WARN ").empty());
}

// Several texts contain more than one category word, so the rows pin down which one wins: "Kelto
// Update" is Kelto rather than Update, and "Events" must not be taken for the shorter "Event".
// "kelto" and "CAMPAIGN" show that case does not matter.
INSTANTIATE_TEST_SUITE_P(Table, CategoryTest,
                         ::testing::Values(CategoryCase{L"Kelto Update", CATEGORY_KELTO},
                                           CategoryCase{L"Events", CATEGORY_EVENTS},
                                           CategoryCase{L"Event", CATEGORY_EVENT},
                                           CategoryCase{L"kelto", CATEGORY_KELTO},
                                           CategoryCase{L"Pellix Kelto", CATEGORY_PELLIX},
                                           CategoryCase{L"Orvane Blog", CATEGORY_ORVANE},
                                           CategoryCase{L"blog", CATEGORY_BLOG},
                                           CategoryCase{L"Web campaign", CATEGORY_WEB},
                                           CategoryCase{L"CAMPAIGN", CATEGORY_CAMPAIGN},
                                           CategoryCase{L"Manga", CATEGORY_MANGA},
                                           CategoryCase{L"Grendle", CATEGORY_GRENDLE},
                                           CategoryCase{L"Support info", CATEGORY_SUPPORT},
                                           CategoryCase{L"Info", CATEGORY_INFO},
                                           CategoryCase{L"Update", CATEGORY_UPDATE}));

// Compares the complete list of warnings, so one lookup must log exactly one line.
TEST_F(RssParseTest, UnknownCategoryIsLoggedAndCountsAsOrvane)
{
    OrvaneRssItem item;
    item.categoryText = L"Patch notes";
    EXPECT_EQ(item.category(), CATEGORY_ORVANE);
    EXPECT_EQ(log.messages("WARN "), std::vector<std::string>{"Categorie de news non referencee : Patch notes"});
}

// ---------------------------------------------------------------------------
// Entities of titles

struct EntityCase {
    const char* in;
    const char* out;
};

class EntityTest : public ::testing::TestWithParam<EntityCase> {};

TEST_P(EntityTest, Decodes)
{
    EXPECT_EQ(RSSHelper::decodeEntities(GetParam().in), GetParam().out);
}

// Anything that is not a complete, known entity stays as it was: unknown names, names in the wrong
// case, hexadecimal numbers, a number with a letter in it, and "&amp" without its semicolon. A new
// ampersand starts a new attempt, so "&nosuch&amp;" keeps its first part and decodes the second to
// give "&nosuch&". Numbers are cut to 16 bits: 1114111 is 0x10FFFF, which leaves 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Table, EntityTest,
    ::testing::Values(EntityCase{"Fish &amp; Chips", "Fish & Chips"},
                      EntityCase{"&copy; Orvane", "\u00a9 Orvane"},
                      EntityCase{"Caf&#233;", "Caf\u00e9"},
                      EntityCase{"&#8364;5", "\u20ac5"},
                      EntityCase{"&apos;&quot;&lt;&gt;", "'\"<>"},
                      // One name from each end of the three HTML 4.01 sets.
                      EntityCase{"&nbsp;&yuml;&fnof;&diams;&OElig;&euro;", "\u00a0\u00ff\u0192\u2666\u0152\u20ac"},
                      EntityCase{"&thetasym;", "\u03d1"}, // eight characters, the longest name
                      EntityCase{"R& D; co", "R& D; co"},
                      EntityCase{"Fish & Chips;", "Fish & Chips;"},
                      EntityCase{"&abcdefghi;", "&abcdefghi;"},
                      EntityCase{"&x;", "&x;"},
                      EntityCase{"&nosuch;", "&nosuch;"},
                      EntityCase{"&Copy;", "&Copy;"},
                      EntityCase{"&#xE9;", "&#xE9;"},
                      EntityCase{"&#12a;", "&#12a;"},
                      EntityCase{"&amp", "&amp"},
                      EntityCase{"&&amp;", "&&"},
                      EntityCase{"&nosuch&amp;", "&nosuch&"},
                      EntityCase{"&#1114111;", "\uffff"}, // one 16-bit unit: U+10FFFF keeps its low 16 bits
                      EntityCase{"", ""},
                      EntityCase{"no entity", "no entity"}));

// ---------------------------------------------------------------------------
// Parsing

TEST_F(RssParseTest, ReadsEveryFieldAndMarksMissingOnes)
{
    const auto items = parseFeed(feed(
        "<item>\n"
        "  <title>Orvane &amp;copy; &#233;t&#xE9; &amp;#xE9;</title>\n"
        "  <description><![CDATA[<p>\xc3\x89v\xc3\xa9nement</p>]]></description>\n"
        "  <link>http://127.0.0.1/news/1</link>\n"
        "  <category>Kelto Update</category>\n"
        "  <pubDate>Mon, 12 Dec 2011 10:00:00 +0100</pubDate>\n"
        "</item>\n"
        "<item><title>Short</title><link></link><category/></item>\n"));
    ASSERT_EQ(items.size(), 2u);

    EXPECT_EQ(items[0].title, L"Orvane \u00a9 \u00e9t\u00e9 &#xE9;");
    EXPECT_EQ(items[0].description, L"<p>\u00c9v\u00e9nement</p>");
    EXPECT_EQ(items[0].link, L"http://127.0.0.1/news/1");
    EXPECT_EQ(items[0].categoryText, L"Kelto Update");
    EXPECT_EQ(items[0].category(), CATEGORY_KELTO);
    ASSERT_TRUE(items[0].hasDate());
    EXPECT_EQ(items[0].date, gregorian::date(2011, 12, 12));

    EXPECT_EQ(items[1].title, L"Short");
    // An absent element and an empty one give the same marker: this item has no description at
    // all, while its link and category are present but empty.
    EXPECT_EQ(items[1].description, L"??");
    EXPECT_EQ(items[1].link, L"??");
    EXPECT_EQ(items[1].categoryText, L"??");
    EXPECT_FALSE(items[1].hasDate());
    EXPECT_TRUE(log.messages("ERROR").empty());
}

struct DateCase {
    const char* text;
    // Nothing means that the item is still read, but without a date.
    std::optional<gregorian::date> expected;
};

class DateTest : public RssParseTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateTest, KeepsOnlyTheCalendarDate)
{
    const auto items = parseFeed(feed(std::string("<item><pubDate>") + GetParam().text + "</pubDate></item>"));
    ASSERT_EQ(items.size(), 1u);
    if (GetParam().expected) {
        ASSERT_TRUE(items[0].hasDate());
        EXPECT_EQ(items[0].date, *GetParam().expected);
    } else {
        EXPECT_FALSE(items[0].hasDate()) << gregorian::to_simple_string(items[0].date);
    }
}

// The time and zone are dropped without any conversion, so 23:59:59 GMT on 1 January stays on 1
// January. They may also be absent, as in "Mon, 12 Dec 2011". A day that the month does not have,
// such as 31 February, gives no date instead of rolling over into March, whereas 29 February
// passes in the leap year 2024.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTest,
    ::testing::Values(DateCase{"Mon, 12 Dec 2011 10:00:00 +0100", gregorian::date(2011, 12, 12)},
                      DateCase{"Tue, 01 Jan 2013 23:59:59 GMT", gregorian::date(2013, 1, 1)},
                      DateCase{"Thu, 29 Feb 2024 00:00:00 +0000", gregorian::date(2024, 2, 29)},
                      DateCase{"Mon, 31 Feb 2011 10:00:00 +0100", std::nullopt},
                      DateCase{"Mon, 12 Foo 2011 10:00:00 +0100", std::nullopt},
                      DateCase{"2011-12-12T10:00:00Z", std::nullopt},
                      DateCase{"not-a-date-time", std::nullopt},
                      DateCase{"Mon, 12 Dec", std::nullopt},
                      DateCase{"Mon, 12 Dec 2011", gregorian::date(2011, 12, 12)},
                      DateCase{"", std::nullopt}));

TEST_F(RssParseTest, ItemsOutsideRssChannelAreMalformed)
{
    // The first three inputs are well-formed XML with an incomplete or wrong path to the items.
    // The fourth has the right path but no item, and that counts as malformed too.
    const std::string cases[] = {
        "<rss><item><title>a</title></item></rss>",
        "<feed><channel><item><title>a</title></item></channel></feed>",
        "<channel><item><title>a</title></item></channel>",
        "<rss><channel><title>no items</title></channel></rss>",
        "<rss><channel><item><title>unclosed</item></channel></rss>",
        "not xml at all",
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_TRUE(parseFeed(bytes).empty());
    }
    // The log collects over the whole loop, so seven inputs must leave seven equal lines, exactly
    // one each.
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>(std::size(cases), "malformed xml"));
}

TEST_F(RssParseTest, EverySiblingAfterTheFirstItemIsAnItem)
{
    const auto items = parseFeed(feed("<image><title>before the items</title></image>\n"
                                      "<item><title>one</title></item>\n"
                                      "<other><title>two</title></other>\n"
                                      "<!-- a comment -->\n"
                                      "<item><title>three</title></item>\n"));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, L"one");
    EXPECT_EQ(items[1].title, L"two");
    EXPECT_EQ(items[2].title, L"??");
    EXPECT_EQ(items[3].title, L"three");
}

struct ScriptCase {
    const char* in;
    const char* out;
};

class StripScriptTest : public RssParseTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(StripScriptTest, RemovesOnlyTheFirstCompleteBlock)
{
    RSSHelper helper(L"http://127.0.0.1/unused");
    helper.setContent(GetParam().in);
    helper.stripScript();
    EXPECT_EQ(helper.content(), GetParam().out);
}

// A block counts as complete only with the closing tag's final ">", though a blank before it is
// allowed. The search for the end begins after the opening tag, so the stray "</script>" in the
// fourth row stays and the later block is still removed. Tags in capitals are not recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, StripScriptTest,
    ::testing::Values(ScriptCase{"a<script src=\"x\">1 < 2</script >b<script>y</script>c", "ab<script>y</script>c"},
                      ScriptCase{"a<script>never closed", "a<script>never closed"},
                      ScriptCase{"a<script>x</script", "a<script>x</script"},
                      ScriptCase{"</script>a<script>x</script>b", "</script>ab"},
                      ScriptCase{"<SCRIPT>x</SCRIPT>", "<SCRIPT>x</SCRIPT>"},
                      ScriptCase{"no script", "no script"}));

TEST_F(RssParseTest, AScriptThatBreaksTheXmlIsRemovedBeforeParsing)
{
    // The bare "<" and "&&" are not allowed in XML text, so this feed could not be parsed with the
    // script still in it.
    const std::string bytes = feed("<script>if (a < b && c) track();</script>\n"
                                   "<item><title>kept</title></item>\n");
    EXPECT_EQ(parseFeed(bytes).size(), 1u);
    EXPECT_TRUE(log.messages("ERROR").empty());
}

// ---------------------------------------------------------------------------
// The news thread

class RssThreadTest : public NetTest {
protected:
    // A member of the fixture, so it outlives the helper, which is local to the test body and
    // whose sink points here.
    SinkRecord record;
};

TEST_F(RssThreadTest, DownloadsFromNginxAndHandsTheItemsToTheSink)
{
    // The script stands before the XML declaration, which is only valid at the very start of a
    // document. The feed can therefore be parsed only if the block is removed without leaving
    // anything in front.
    sandbox.writeFile("www/fr/rss/news.xml",
                      "<script>var tracker = 1 && 2;</script>" +
                          feed("<item><title>Mise &amp;agrave; jour</title><category>Kelto</category>"
                               "<pubDate>Mon, 12 Dec 2011 10:00:00 +0100</pubDate></item>\n"
                               "<item><title>Second</title></item>\n"));
    NginxServer nginx(sandbox / "www");
    const std::wstring address = utf8ToWide(nginx.url("/fr/rss/news.xml"));

    auto helper = std::make_shared<RSSHelper>(address, record.sink());
    helper->start();
    ASSERT_TRUE(record.waitForCall(10s));
    // Stopping comes before the log is read, because the interruption message checked below is
    // written only when the thread is stopped.
    helper->stop();

    std::lock_guard<std::mutex> guard(record.mutex);
    ASSERT_EQ(record.items.size(), 2u);
    EXPECT_EQ(record.items.front().title, L"Mise \u00e0 jour");
    EXPECT_EQ(record.items.front().category(), CATEGORY_KELTO);
    EXPECT_EQ(record.items.front().date, gregorian::date(2011, 12, 12));
    EXPECT_EQ(record.items.back().title, L"Second");
    const auto info = log.messages("INFO ");
    EXPECT_TRUE(contains(info, "Telechargement des news a l'adresse " + nginx.url("/fr/rss/news.xml")));
    EXPECT_TRUE(contains(info, "RSSHelper news thread interrupted"));
    EXPECT_TRUE(log.messages("ERROR").empty());
}

class RssHttpErrorTest : public RssThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(RssHttpErrorTest, IsLoggedAndNothingReachesTheSink)
{
    server.addFile("/news.xml", feed("<item><title>never shown</title></item>"));
    const std::string expected = "Erreur de DL des news - code HTTP " + std::to_string(GetParam());

    auto helper = std::make_shared<RSSHelper>(url("/news.xml?status=" + std::to_string(GetParam())), record.sink());
    helper->start();
    // The sink is never called in this case, so the log line is the only sign that the download
    // has finished.
    ASSERT_TRUE(waitFor([&] { return contains(log.messages("ERROR"), expected); }, 10s));
    helper->stop();
    // Checked after stop, so that a late delivery would still be counted.
    EXPECT_EQ(record.callCount(), 0);
    EXPECT_TRUE(helper->items().empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, RssHttpErrorTest, ::testing::Values(404, 500));

TEST_F(RssThreadTest, AFeedWithoutEndStopsAtTheTextLimitAndNothingReachesTheSink)
{
    server.addFile("/news.xml", feed("<item><title>again</title></item>"));
    // A few MB/s: a reader without a limit grows slowly enough to be stopped.
    auto helper = std::make_shared<RSSHelper>(url("/news.xml?endless=1&throttle_bps=4000000"), record.sink());
    helper->start();
    // The code is 200 because the server's answer itself was in order; the download failed on the
    // size of the body. A limit that did not work would show up here as a timeout.
    ASSERT_TRUE(waitFor([&] { return contains(log.messages("ERROR"), "Erreur de DL des news - code HTTP 200"); }, 20s));
    helper->stop();
    EXPECT_TRUE(contains(log.messages("ERROR"), "Download of " + server.url("/news.xml?endless=1&throttle_bps=4000000")
                                                    + " stopped : the body exceeds its size limit of "
                                                    + std::to_string(NetDownloader::kTextSizeLimit) + " bytes"));
    EXPECT_EQ(record.callCount(), 0);
}

TEST_F(RssThreadTest, StopEndsADownloadThatKeepsReceivingData)
{
    // At 200 bytes per second the 4000 blanks alone take 20 seconds, so the download is certain to
    // be still running when stop is called.
    server.addFile("/news.xml", feed(std::string(4000, ' ') + "<item><title>late</title></item>"));
    auto helper = std::make_shared<RSSHelper>(url("/news.xml?throttle_bps=200"), record.sink());
    helper->start();
    // A recorded request shows that the thread is past connecting; the short sleep then gives the
    // first data time to arrive.
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 5s));
    std::this_thread::sleep_for(100ms);

    const auto before = std::chrono::steady_clock::now();
    helper->stop();
    // Far less than the 20 seconds the body needs, so stop must have broken the download off and
    // not waited for its end.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_TRUE(contains(log.messages("INFO "), "RSSHelper news thread interrupted"));
    EXPECT_TRUE(contains(log.messages("INFO "), "RssHelper thread interrupted"));
    EXPECT_EQ(record.callCount(), 0);
}

// A stalled download delivers nothing, but it is interrupted all the same:
// stop finds the thread ended in time, and the helper goes with it.
TEST_F(RssThreadTest, StopEndsAStalledDownloadInTime)
{
    server.addFile("/news.xml", feed("<item><title>late</title></item>"));
    // Ten minutes without data, much longer than the test could wait, so only an interruption can
    // end this download.
    auto helper = std::make_shared<RSSHelper>(url("/news.xml?stall_ms=600000"), record.sink());
    helper->start();
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty(); }, 5s));

    helper->stop();
    // An interrupted download is not an error, so the log must hold none.
    EXPECT_EQ(log.messages("ERROR"), std::vector<std::string>{});
    EXPECT_TRUE(contains(log.messages("INFO "), "RssHelper thread interrupted"));

    // The weak pointer does not keep the helper alive. If it has expired after the test gives up
    // its own pointer, no one else, the news thread included, still held the helper.
    std::weak_ptr<RSSHelper> alive = helper;
    helper.reset();
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(record.callCount(), 0);
}
