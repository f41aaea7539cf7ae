#pragma once

#include "core/Version.h"
#include "core/WorkerThread.h"
#include "events/ListenerList.h"
#include "net/Downloader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {

class AbstractUpdateError;
class UpdateEventListener;

// Fetches the updater's new build, with its detached signature, next to the
// running program on a thread of its own, and tells the update listeners how
// far it got and whether the program may be started: only when the
// signature verifies and names the offered version and the updater's own
// program name (VANTOR_EXE). The listeners are called on the download
// thread, with the listeners' lock held.
class VantorUpdateProcess : public NetDownloaderListener {
public:
    VantorUpdateProcess() = default;
    // A run still going on is left to finish on its own: nothing in the
    // program interrupts the self-update.
    ~VantorUpdateProcess() override;
    VantorUpdateProcess(const VantorUpdateProcess&) = delete;
    VantorUpdateProcess& operator=(const VantorUpdateProcess&) = delete;

    // True from start() until the run has returned.
    bool isRunning() const;
    // Each listener is kept once; they are not owned.
    void addListener(UpdateEventListener* listener);
    // Every run downloads the whole program afresh: the build at url, which
    // its signature must show to be version offered, through downloaders
    // from the factory (null: the program's own).
    void start(const std::wstring& url, const Version& offered,
               std::shared_ptr<const DownloaderFactory> downloaders = nullptr);
    // Told by a program started right after it replaced itself: any run
    // then fails at once instead of downloading (see download()).
    void setJustReplaced(bool justReplaced) { justReplaced_ = justReplaced; }

    void onDownloadProgress(uint64_t downloaded, uint64_t sinceLastBytes, uint64_t total,
                            std::chrono::microseconds sinceLastTime, std::chrono::microseconds sinceStart) override;

private:
    void run(const std::wstring& url, const Version& offered, const DownloaderFactory& downloaders);
    void download(const std::wstring& url, const Version& offered, const DownloaderFactory& downloaders);
    template <typename Notification> void notifyListeners(Notification notification);
    void reportFailure(std::shared_ptr<AbstractUpdateError> error);

    ListenerList<UpdateEventListener> listeners_;
    std::mutex startMutex_;
    WorkerThread thread_;
    // A finished boost thread stays joinable until someone collects it, so
    // the run says itself when it is over.
    std::atomic<bool> running_{false};
    std::atomic<float> fraction_{0.0f};
    std::atomic<bool> justReplaced_{false};
};

} // namespace Vantor
