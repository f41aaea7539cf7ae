#pragma once

#include "core/OrvaneRssItem.h"
#include "core/WorkerThread.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Vantor {

class DownloaderFactory;

// Reads the news feed on a thread of its own and hands the items to a sink.
// Always owned through a shared pointer: the news thread holds one too, so a
// helper that its owner gave up on (replaced, or stopped while a transfer
// hangs) lives until its thread ends.
class RSSHelper : public std::enable_shared_from_this<RSSHelper> {
public:
    // Receives a copy of the items on the news thread once a feed has been
    // read. The engine does not know who shows the news: Core passes a sink
    // that posts them to the user interface when there is one.
    using NewsSink = std::function<void(std::list<OrvaneRssItem>)>;

    // The feed comes through a downloader from the factory; null: the
    // program's own.
    explicit RSSHelper(std::wstring url, NewsSink sink = {},
                       std::shared_ptr<const DownloaderFactory> downloaders = nullptr);
    ~RSSHelper();
    RSSHelper(const RSSHelper&) = delete;
    RSSHelper& operator=(const RSSHelper&) = delete;

    // Starts a news thread; one still running is asked to stop and is not
    // waited for.
    void start();
    // Asks the news thread to stop and waits up to 2 s; a thread that does
    // not end in time is left to finish alone.
    void stop();

    // The news thread's work: download, clean, parse, hand over.
    void run();

    // Feed bytes as a download would leave them, for readers that already
    // hold the feed (tests, fuzzing).
    void setContent(std::string content);
    std::string content() const;
    // Removes the first <script ...> ... </script> block; feeds carrying an
    // analytics snippet are not well-formed XML otherwise.
    void stripScript();
    // Replaces the items by those of the feed in the content.
    void parse();
    std::list<OrvaneRssItem> items() const;

    // HTML named references (HTML 4.01 plus apos) and decimal ones in a
    // UTF-8 title, each decoded as one 16-bit unit; anything else is copied.
    static std::string decodeEntities(std::string_view text);

    static constexpr int kStopWaitMs = 2000;

private:
    const std::wstring url_;
    const NewsSink sink_;
    const std::shared_ptr<const DownloaderFactory> downloaders_;
    mutable std::mutex mutex_; // guards items_ and content_
    std::list<OrvaneRssItem> items_;
    std::string content_;
    WorkerThread thread_;
};

} // namespace Vantor
