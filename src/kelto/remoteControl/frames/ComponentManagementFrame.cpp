/*
 * Answers the game's component requests and reports on the updates they start. Requests come in
 * through process() and are answered at once with send(). For an update, onDownloadPart() hands
 * this frame to UpdateManager as its listener; the listener calls copy what they need, and
 * postToServer() carries it to the server, where onProgress() and onFinished() send it. This keeps
 * sending off the update's thread. The front end is told separately, through Core, and listening
 * ends when the connection closes or the frame is destroyed.
 */
#include "kelto/remoteControl/frames/ComponentManagementFrame.h"

#include "core/Core.h"
#include "core/TextConversion.h"
#include "core/UserInterface.h"
#include "core/config/Logger.h"
#include "kelto/remoteControl/KeltoInputMessages.h"
#include "kelto/remoteControl/RemoteUpdateStep.h"
#include "kelto/remoteControl/generated/DownloadCurrentSpeed.h"
#include "kelto/remoteControl/generated/ErrorMessage.h"
#include "kelto/remoteControl/generated/PartInfoMessage.h"
#include "kelto/remoteControl/generated/PartsList.h"
#include "net/NetDownloader.h"
#include "remoteControl/RemoteControlProtocolHandler.h"
#include "update/Component.h"
#include "update/ComponentUpdateProcess.h"
#include "update/UpdateManager.h"

#include <array>
#include <functional>

namespace Vantor::KeltoRemoteControl {

namespace {

// Delay in milliseconds for the levels 1 to 10.
constexpr std::array<uint32_t, 10> kLevelDelays{75, 50, 35, 20, 15, 10, 7, 5, 1, 0};

// The game is sent percentages while the update process reports fractions: 0.25 goes out as 25.
constexpr float kComplete = 100.0f;

// Hands update errors to the front end with the answers a game-requested
// update offers: give up, or read the help page. The error is formatted
// before the front end is reached, so Core is never held while the help page
// is checked.
class CancelOrHelpNotifier : public AbstractUpdateErrorNotifier {
public:
    void notify(const FormattedError& error, AnswerFunction answer) override
    {
        FormattedError shown = error;
        shown.answers = ANSWER_CANCEL | ANSWER_HELP;
        withFrontEnd([&](UserInterface& ui) { ui.notify(shown, std::move(answer)); });
    }

    // Without a Core the action is skipped and the result is false. The callers here ignore the
    // result, so a missing front end does not disturb the update.
    static bool withFrontEnd(const std::function<void(UserInterface&)>& action)
    {
        return Core::hasInstance() && Core::getInstance()->withUserInterface(action);
    }
};

EventPtr stepEvent(RemoteUpdateStep::e step)
{
    return std::make_shared<EventTemplate<RemoteUpdateStep::e>>(EVENT_REMOTE_UPDATE_STEP, step);
}

} // namespace

// clock_ must be declared before lastProgressSent_, because members are initialised in the order
// of their declaration and the clock is called here. The first progress message therefore also has
// to wait for the interval, counted from construction.
ComponentManagementFrame::ComponentManagementFrame(RemoteControl::RemoteControlProtocolHandler* handler,
                                                   RemoteControl::Server* server, ClockFunction clock)
    : handler_(handler), server_(server), clock_(std::move(clock)), lastProgressSent_(clock_())
{
}

// UpdateManager was given a bare pointer to this frame, which has to be withdrawn before the frame
// is gone.
ComponentManagementFrame::~ComponentManagementFrame()
{
    stopListening();
}

RemoteControl::Server::ProtocolHandlerFactory ComponentManagementFrame::protocolHandlerFactory(
    RemoteControl::Server& server)
{
    // The server is captured by reference and must outlive the factory. The frame must be owned by
    // a shared_ptr, since postToServer() relies on weak_from_this(); its own pointer to the
    // handler is bare, so the two do not keep each other alive.
    return [&server](const io::TcpConnection::Pointer& connection) -> std::shared_ptr<io::ProtocolHandler> {
        auto handler =
            std::make_shared<RemoteControl::RemoteControlProtocolHandler>(connection, &server, inputMessages());
        handler->addFrame(std::make_shared<ComponentManagementFrame>(handler.get(), &server));
        return handler;
    };
}

uint32_t ComponentManagementFrame::levelToDelay(uint8_t level)
{
    // Levels count from 1, so level 1 gives 75 ms and level 10 gives 0. An invalid level also
    // gives 0, the same as the fastest.
    if (level < 1 || level > kLevelDelays.size()) {
        LOG_ERROR(L"Valeur de vitesse non valide %u", static_cast<unsigned>(level));
        return 0;
    }
    return kLevelDelays[level - 1];
}

// The table falls from level to level, so the first match is the slowest level that fits: 80 gives
// level 1, 60 gives level 2 and 3 gives level 9. Zero and below are answered first, because a
// negative delay cast to unsigned would look huge and come out as level 1.
uint8_t ComponentManagementFrame::delayToLevel(int32_t delayMs)
{
    if (delayMs <= 0)
        return 10;
    // The slowest level whose delay the given one reaches.
    for (uint8_t level = 1; level <= kLevelDelays.size(); ++level) {
        if (static_cast<uint32_t>(delayMs) >= kLevelDelays[level - 1])
            return level;
    }
    return 10;
}

PartInformation ComponentManagementFrame::partInformation(const Component& component, float* progress)
{
    PartInformation part{wideToUtf8(component.name()), PART_NOT_UP_TO_DATE};
    float percent = 0.0f;
    // The version is compared first, so a component at the target version counts as up to date
    // even if its process is still running. One that is neither current nor running is reported
    // with 0 percent.
    if (component.currentVersion() == UpdateManager::getInstance()->targetVersion()) {
        part.state = PART_UP_TO_DATE;
        percent = kComplete;
    } else if (component.updateProcess().isRunning()) {
        part.state = PART_BEING_UPDATED;
        percent = component.updateProcess().currentProcessProgression() * kComplete;
    }
    if (progress != nullptr)
        *progress = percent;
    return part;
}

bool ComponentManagementFrame::send(const io::OutputMessage& message)
{
    // The handler is null once the connection has closed. Work posted before that may still run
    // afterwards, and its message is then dropped here.
    return handler_ != nullptr && handler_->send(message);
}

void ComponentManagementFrame::onConnectionClosed()
{
    handler_ = nullptr;
    stopListening();
}

// A closed connection leads here twice, from onConnectionClosed() and again from the destructor.
// The second call finds the frame already removed.
void ComponentManagementFrame::stopListening()
{
    // Once this returns no update thread is inside one of our notifications.
    if (UpdateManager::hasInstance())
        UpdateManager::getInstance()->removeListener(this);
}

bool ComponentManagementFrame::onGetPartsList(const GetPartsList&)
{
    LOG_INFO(L"GetPartsList message => sending ComponentsList to client");
    std::vector<PartInformation> parts;
    for (const auto& [name, component] : UpdateManager::getInstance()->components())
        parts.push_back(partInformation(component));
    send(PartsList(std::move(parts)));
    return true;
}

bool ComponentManagementFrame::onGetPartInfo(const GetPartInfo& message)
{
    const std::wstring name = utf8ToWide(message.name());
    LOG_INFO(L"GetPartInfo message => envoi d'infos sur la part %s", name);
    const Component* component = UpdateManager::getInstance()->component(name);
    if (component == nullptr) {
        LOG_ERROR(L"Infos demandees pour un composant inconnu");
        send(ErrorMessage(kErrorUnknownComponent));
        // True although the answer is an error: the request was meant for this frame and has been
        // dealt with.
        return true;
    }
    float progress = 0.0f;
    PartInformation part = partInformation(*component, &progress);
    send(PartInfoMessage(std::move(part), progress));
    return true;
}

bool ComponentManagementFrame::onDownloadPart(const DownloadPart& message)
{
    const std::wstring name = utf8ToWide(message.name());
    LOG_INFO(L"DownloadPart msg demande pour la part %s", name);
    UpdateManager& manager = *UpdateManager::getInstance();
    // Tested before the update is asked for, so that an unknown name gets its own error code
    // instead of kErrorNotObtained.
    if (manager.component(name) == nullptr) {
        LOG_ERROR(L"Update demande pour le composant %s qui n'existe pas", name);
        send(ErrorMessage(kErrorUnknownComponent));
        return true;
    }
    switch (manager.updateComponent(name, this)) {
    case UPDATE_REQUEST_STARTED:
        LOG_DEBUG(L"Mise a jour du composant demandee avec succes");
        // The game gets no reply to a successful start; it learns of the update from the progress
        // messages that follow.
        tellUserInterface(stepEvent(RemoteUpdateStep::STARTED));
        break;
    case UPDATE_REQUEST_ALREADY_RUNNING:
        LOG_INFO(L"Mise a jour du composant demandee pour un composant deja en cours d'update");
        break;
    case UPDATE_REQUEST_NOT_STARTED:
        LOG_ERROR(L"Composant demande impossible a obtenir");
        send(ErrorMessage(kErrorNotObtained));
        break;
    }
    return true;
}

bool ComponentManagementFrame::onGetCurrentSpeed(const DownloadGetCurrentSpeedRequest&)
{
    LOG_INFO(L"GetSpeed request ");
    // The speed is stored as a delay and translated back. The delays all differ, so a valid level
    // survives the round trip: level 3 is stored as 35 ms and read as 3.
    send(DownloadCurrentSpeed(delayToLevel(NetDownloader::getDownloadDelay())));
    return true;
}

bool ComponentManagementFrame::onSetSpeed(const DownloadSetSpeedRequest& message)
{
    LOG_INFO(L"SetSpeed request : vitesse demandee : %i", static_cast<int>(message.level()));
    const uint32_t delay = levelToDelay(message.level());
    NetDownloader::setDownloadDelay(static_cast<int32_t>(delay));
    LOG_TRACE(L"On fixe le delai a %u ms", delay);
    return true;
}

void ComponentManagementFrame::postToServer(std::function<void(ComponentManagementFrame&)> work)
{
    // The work may run after the frame is gone, so it holds a weak pointer and does nothing if the
    // lock fails. A successful lock keeps the frame alive until the work is done.
    std::weak_ptr<ComponentManagementFrame> weak = weak_from_this();
    server_->post([weak, work = std::move(work)] {
        if (std::shared_ptr<ComponentManagementFrame> self = weak.lock())
            work(*self);
    });
}

void ComponentManagementFrame::progressChanged(Component* component)
{
    // Read here, where the figures are fresh.
    const float fraction = component->updateProcess().currentProcessProgression();
    // The name and the figure are copied, so the posted work does not depend on the component
    // still existing when it runs.
    postToServer([name = wideToUtf8(component->name()), fraction](ComponentManagementFrame& frame) {
        frame.onProgress(name, fraction);
    });
}

void ComponentManagementFrame::onProgress(const std::string& name, float fraction)
{
    const Clock::time_point now = clock_();
    // Reports that come too early are dropped, not queued: the next one carries a newer figure,
    // and onFinished() sends its 100 percent without this test.
    if (now - lastProgressSent_ <= kProgressInterval)
        return;
    lastProgressSent_ = now;
    send(PartInfoMessage(PartInformation{name, PART_BEING_UPDATED}, fraction * kComplete));
}

void ComponentManagementFrame::componentUpdateFinished(Component* component, ComponentUpdateResult result)
{
    postToServer([name = wideToUtf8(component->name()), result](ComponentManagementFrame& frame) {
        frame.onFinished(name, result);
    });
}

void ComponentManagementFrame::onFinished(const std::string& name, ComponentUpdateResult result)
{
    // Only logged, because the error message for the game is posted by componentUpdateFailed().
    if (result == COMPONENT_UPDATE_FAILED) {
        LOG_ERROR(L"Une erreur est survenue durant l'installation");
        return;
    }
    // Completes the progress first, as the last reports may have been dropped by the interval. The
    // second message below then changes the state.
    send(PartInfoMessage(PartInformation{name, PART_BEING_UPDATED}, kComplete));
    LOG_INFO(L"Component Update finished");
    if (result == COMPONENT_RESET_NEEDED)
        LOG_INFO(L"but component claims a reset (mostly due to a new component registration)");
    send(PartInfoMessage(PartInformation{name, PART_UP_TO_DATE}, kComplete));
    tellUserInterface(stepEvent(RemoteUpdateStep::FINISHED));
}

void ComponentManagementFrame::componentUpdateFailed(Component*, std::shared_ptr<AbstractUpdateError> error)
{
    LOG_INFO(L"component Update error");
    // Posted before the slow part, so the game's error message does not wait for the formatting.
    // An empty error is enough, since notify() sends a fixed code and ignores both arguments.
    postToServer([](ComponentManagementFrame& frame) { frame.notify(FormattedError{}, {}); });
    // Formatting the message may check a help page for seconds: done here,
    // on the update's thread, never on the thread that serves the game.
    tellUserInterfaceOfError(error);
}

void ComponentManagementFrame::notify(const FormattedError&, AnswerFunction)
{
    send(ErrorMessage(kErrorNotObtained));
}

void ComponentManagementFrame::tellUserInterface(const EventPtr& event)
{
    CancelOrHelpNotifier::withFrontEnd([&](UserInterface& ui) { ui.postEvent(event); });
}

void ComponentManagementFrame::tellUserInterfaceOfError(const std::shared_ptr<AbstractUpdateError>& error)
{
    // Without a front end the slow formatting is skipped. withFrontEnd() tests again later,
    // because the front end may have gone in the meantime.
    if (!Core::hasInstance() || !Core::getInstance()->hasUI())
        return;
    CancelOrHelpNotifier().notifyError(error, {});
    CancelOrHelpNotifier::withFrontEnd([](UserInterface& ui) {
        ui.postEvent(std::make_shared<Event>(EVENT_REMOTE_UPDATE_FAILED));
        ui.postEvent(stepEvent(RemoteUpdateStep::FAILED));
    });
}

void ComponentManagementFrame::componentUpdateStarted(Component*) {}
void ComponentManagementFrame::progressBlocked(Component*, long) {}
void ComponentManagementFrame::progressUnblocked(Component*) {}
void ComponentManagementFrame::vantorUpdated() {}
void ComponentManagementFrame::progressFraction(float) {}
void ComponentManagementFrame::systemRestartRequested(Component* component)
{
    // Passed on directly from the calling thread: nothing here touches the connection, so the
    // server is not needed.
    if (Core::hasInstance())
        Core::getInstance()->systemRestartRequested(component);
}

void ComponentManagementFrame::updateFailed(std::shared_ptr<AbstractUpdateError>) {}

} // namespace Vantor::KeltoRemoteControl
