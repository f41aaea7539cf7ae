#pragma once

#include "core/AbstractUpdateErrorNotifier.h"
#include "events/Event.h"
#include "kelto/remoteControl/PartInformation.h"
#include "kelto/remoteControl/frames/AbstractComponentManagementFrame.h"
#include "remoteControl/RemoteControlServer.h"
#include "update/UpdateEventListener.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vantor {
class Component;
class UserInterface;
namespace RemoteControl {
class RemoteControlProtocolHandler;
}
} // namespace Vantor

namespace Vantor::KeltoRemoteControl {

// Answers the game's component requests on one remote-control connection:
// the parts list, one part's state, an update on demand through the update
// manager (its progress and end sent back), and the download speed. Requests
// and everything it sends run on the server's thread; the update manager's
// notifications arrive on update threads and are posted there. The front
// end, when Core has one, hears of updates the game started (events 22, 10
// and the error itself).
//
// Always owned by a shared pointer: posted work holds it weakly, so that
// work arriving after the connection closed does nothing.
class ComponentManagementFrame : public AbstractComponentManagementFrame,
                                 public UpdateEventListener,
                                 public AbstractUpdateErrorNotifier,
                                 public std::enable_shared_from_this<ComponentManagementFrame> {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;

    // The least time between two progress messages.
    static constexpr std::chrono::milliseconds kProgressInterval{300};

    // Codes of ErrorMessage.
    static constexpr uint8_t kErrorNotObtained = 0;
    static constexpr uint8_t kErrorUnknownComponent = 1;

    // server receives the work of update threads; clock is for tests.
    ComponentManagementFrame(RemoteControl::RemoteControlProtocolHandler* handler, RemoteControl::Server* server,
                             ClockFunction clock = &Clock::now);
    ~ComponentManagementFrame() override;

    // For the server: each connection gets a protocol handler with one frame.
    static RemoteControl::Server::ProtocolHandlerFactory protocolHandlerFactory(RemoteControl::Server& server);

    // Speed levels 1 (slowest) to 10 (no delay) and the downloader's delay
    // between blocks. An unknown level is logged and gives no delay.
    static uint32_t levelToDelay(uint8_t level);
    static uint8_t delayToLevel(int32_t delayMs);

    // False, sending nothing, once the connection is closed.
    bool send(const io::OutputMessage& message);

    void onConnectionClosed() override;
    bool onGetPartsList(const GetPartsList& message) override;
    bool onDownloadPart(const DownloadPart& message) override;
    bool onGetPartInfo(const GetPartInfo& message) override;
    bool onGetCurrentSpeed(const DownloadGetCurrentSpeedRequest& message) override;
    bool onSetSpeed(const DownloadSetSpeedRequest& message) override;

    void componentUpdateStarted(Component* component) override;
    void componentUpdateFinished(Component* component, ComponentUpdateResult result) override;
    void progressChanged(Component* component) override;
    void componentUpdateFailed(Component* component, std::shared_ptr<AbstractUpdateError> error) override;
    void progressBlocked(Component* component, long seconds) override;
    void progressUnblocked(Component* component) override;
    void vantorUpdated() override;
    void progressFraction(float fraction) override;
    void updateFailed(std::shared_ptr<AbstractUpdateError> error) override;
    // A part the game asked for wants the machine restarted: Core tells the
    // player, as for the program's own updates.
    void systemRestartRequested(Component* component) override;

    // An update error: the game only learns that one happened.
    void notify(const FormattedError& error, AnswerFunction answer) override;

    // The state the game is told for a component, and its progress (0-100).
    static PartInformation partInformation(const Component& component, float* progress = nullptr);

private:
    void onProgress(const std::string& name, float fraction);
    void onFinished(const std::string& name, ComponentUpdateResult result);
    // Runs the work on the server's thread while this frame still exists.
    void postToServer(std::function<void(ComponentManagementFrame&)> work);
    static void tellUserInterface(const EventPtr& event);
    static void tellUserInterfaceOfError(const std::shared_ptr<AbstractUpdateError>& error);
    void stopListening();

    RemoteControl::RemoteControlProtocolHandler* handler_;
    RemoteControl::Server* server_;
    ClockFunction clock_;
    Clock::time_point lastProgressSent_;
};

} // namespace Vantor::KeltoRemoteControl
