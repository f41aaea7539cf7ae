/*
 * Relays traffic between game connections and one sound engine connection, using two local TCP
 * servers served by a single thread. start() launches that thread; run() opens the servers through
 * listen(), then stays in the I/O context until closeEverything() or stop() stops it. Game data
 * goes straight to a connected engine that is not quitting, and otherwise into a pending list that
 * onEngineConnected() sends on in order. The connections, the pending list and the quitting flag
 * have no lock: the handlers use them on the proxy thread, and stop() called elsewhere posts its
 * work there.
 */
#include "kelto/soundProxy/KeltoSoundProxy.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/CommandLine.h"
#include "system/ProcessManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>

namespace Vantor {

namespace {

const wchar_t* const kGamePortProperty = L"KELTO_SOUND_PROXY_GAME_PORT";
const wchar_t* const kEnginePortProperty = L"KELTO_SOUND_PROXY_ENGINE_PORT";

uint16_t portProperty(const wchar_t* name)
{
    // The property has to lie between 0 and 65535, because the cast keeps only the low 16 bits.
    return static_cast<uint16_t>(VantorConfiguration::getInstance()->getUnsignedProperty(name));
}

// A configured port that another program holds gives way to a free one; port
// is left at 0 when nothing could be bound.
bool listenOn(io::LocalTcpServer& server, std::atomic<uint16_t>& port)
{
    // The atomic goes through a local copy, which takes the wanted port in and brings the bound
    // one out.
    uint16_t bound = port;
    const bool listening = server.listenOrFreePort(bound);
    port = bound;
    return listening;
}

} // namespace

// The properties are read here and not in start(), so changing them after construction has no
// effect; listen() later overwrites both the members and the properties.
KeltoSoundProxy::KeltoSoundProxy()
    : gamePort_(portProperty(kGamePortProperty)), enginePort_(portProperty(kEnginePortProperty))
{
}

KeltoSoundProxy::~KeltoSoundProxy()
{
    // The handlers and the thread's function capture a plain this, so the thread has to end before
    // the members go.
    service_.end();
}

bool KeltoSoundProxy::start()
{
    // Testing and setting in one step lets only one of two simultaneous callers start the thread.
    if (running_.exchange(true))
        return false;
    // Cleared before the thread exists: done afterwards, it could wipe out the mark of a run()
    // that had already ended.
    threadEnded_ = false;
    service_.start([this] { run(); });
    return true;
}

void KeltoSoundProxy::run()
{
    LOG_INFO(L"Lancement effectif du Thread KeltoSoundProxy");
    try {
        // Comes before the callback, so that gamePort() and enginePort() already give the final
        // values there. A failed bind is only logged, and the callback still runs.
        listen();
        if (readyCallback_)
            readyCallback_();
        service_.runContext();
    } catch (const std::exception& e) {
        LOG_ERROR(L"Exception : %s", utf8ToWide(e.what()));
    } catch (...) {
        LOG_ERROR(L"Exception non standard");
    }
    LOG_INFO(L"Fin du Thread KeltoSoundProxy");
    // Reached after an exception too, so someone waiting for the ready callback is released even
    // when listen() throws. The callback runs outside the try block here and must not throw.
    threadEnded_ = true;
    if (readyCallback_)
        readyCallback_();
}

void KeltoSoundProxy::listen()
{
    engineServer_ = std::make_shared<io::LocalTcpServer>(service_.context());
    gameServer_ = std::make_shared<io::LocalTcpServer>(service_.context());
    // All handlers are in place before either server listens, so no connection can arrive
    // unhandled.
    engineServer_->setNewConnectionHandler([this](const io::TcpConnection::Pointer& e) { onEngineConnected(e); });
    engineServer_->setCloseHandler(
        [this](const io::TcpConnection::Pointer& e, bool remotely) { onEngineClosed(e, remotely); });
    gameServer_->setNewConnectionHandler([this](const io::TcpConnection::Pointer& c) { onClientConnected(c); });
    gameServer_->setCloseHandler(
        [this](const io::TcpConnection::Pointer& c, bool remotely) { onClientClosed(c, remotely); });

    if (!listenOn(*engineServer_, enginePort_))
        LOG_ERROR(L"Unable to listen for the kelto Tarn Engine  (sound)");
    if (!listenOn(*gameServer_, gamePort_))
        LOG_ERROR(L"Unable to listen for the kelto game (sound)");

    // The game's and the engine's command lines carry the ports in use,
    // never a configured port that another program holds.
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    configuration.setUnsignedProperty(kEnginePortProperty, enginePort_);
    configuration.setUnsignedProperty(kGamePortProperty, gamePort_);
}

void KeltoSoundProxy::onClientConnected(const io::TcpConnection::Pointer& client)
{
    if (clients_.size() >= kMaximumClients) {
        LOG_ERROR(L"KeltoSoundProxy : %i game connections already open, connection %p refused",
                  static_cast<int>(clients_.size()), static_cast<const void*>(client.get()));
        // This client never entered clients_, so its closing must not go through onClientClosed().
        client->setCloseHandler(nullptr);
        client->close();
        return;
    }
    clients_.push_back(client);
    client->setDataHandler([this](const io::TcpConnection::Pointer& c, const io::TcpConnection::Bytes& bytes,
                                  uint32_t length) { onClientData(c, bytes, length); });
    client->setSeparator("|");
    LOG_DEBUG(L"Callback : new Connection ! (%p) Total : %i connections", static_cast<const void*>(client.get()),
              static_cast<int>(clients_.size()));
    // A usable engine is announced at once. In the other two cases the client hears kEngineUp from
    // onEngineConnected(); while the old engine is quitting, onEngineClosed() does the starting.
    if (engine_ && !engineQuitting_)
        client->send(kEngineUp);
    else if (engine_)
        LOG_DEBUG(L"Le soundEngine se ferme : un nouveau sera lance apres son depart");
    else
        startEngine();
}

void KeltoSoundProxy::startEngine()
{
    VantorConfiguration& configuration = *VantorConfiguration::getInstance();
    const std::wstring commandLine = configuration.expand(configuration.getProperty(L"KELTO_TARN_CMD"));
    LOG_DEBUG(L"Tarn command line: %s", commandLine);
    // One engine at a time: clients arriving while it starts wait for it.
    if (engineStarting_->load()) {
        LOG_DEBUG(L"Tarn est en cours de demarrage");
        return;
    }
    std::vector<std::string> words = splitCommandLine(wideToUtf8(commandLine));
    // front() and begin() + 1 below need at least one word. Returning here leaves engineStarting_
    // false, so a later client can try again.
    if (words.empty()) {
        LOG_ERROR(L"Tarn command line is empty");
        return;
    }
    ProcessCall call;
    // The engine installed in the game directory, never one found on PATH.
    call.executable = programInWorkingDirectory(words.front());
    call.arguments.assign(words.begin() + 1, words.end());
    // Watched only to know when a new start may be tried; the exit code is
    // of no interest.
    std::shared_ptr<std::atomic<bool>> starting = engineStarting_;
    call.onEnded = [starting](int32_t, int32_t) { starting->store(false); };
    // Set before the launch: if the process ended at once, a later store would overwrite the false
    // from onEnded and block further starts.
    starting->store(true);
    ProcessManager::getInstance()->startProcessThread(std::move(call));
}

void KeltoSoundProxy::onClientData(const io::TcpConnection::Pointer& client, const io::TcpConnection::Bytes& bytes,
                                   uint32_t length)
{
    // Remembered whether or not an engine is there, because sayGoodBye() sends the client's last
    // message again.
    lastMessage_[client.get()] = Message{bytes, length};
    if (engine_ && !engineQuitting_)
        engine_->send(bytes, length);
    else
        keepForEngine(bytes, length);
}

void KeltoSoundProxy::keepForEngine(const io::TcpConnection::Bytes& bytes, uint32_t length)
{
    if (pending_.empty())
        LOG_INFO(L"Pas d'engine connecte. On bufferise les donnees recues");
    // A message may fill the limit exactly: with 1048000 bytes waiting, one of 576 is kept and one
    // of 577 dropped. What already waits stays, and a smaller message may still fit later.
    if (pendingBytes_ + length > kMaximumPendingBytes) {
        LOG_WARN(L"Plus de %i octets en attente du soundEngine : message de %i octets ignore",
                 static_cast<int>(kMaximumPendingBytes), static_cast<int>(length));
        return;
    }
    pending_.push_back(Message{bytes, length});
    pendingBytes_ += length;
}

void KeltoSoundProxy::onClientClosed(const io::TcpConnection::Pointer& client, bool remotely)
{
    // Removed first, so that the emptiness test below counts only the clients that remain.
    clients_.remove(client);
    if (engine_ && !engineQuitting_)
        sayGoodBye(client);
    else
        LOG_DEBUG(L"Deconnection d'un client, mais aucun engine a prevenir");
    // The key is a bare address, which a later connection may reuse; a leftover entry would pass
    // for that client's message.
    lastMessage_.erase(client.get());
    LOG_DEBUG(L"Callback CLIENT : connection closed ! Remotely : %i. Now : %i connections", remotely ? 1 : 0,
              static_cast<int>(clients_.size()));
    if (engine_ && !engineQuitting_ && clients_.empty()) {
        LOG_DEBUG(L"Dernier client deconnecte => On ferme le soundEngine");
        engine_->sendNow(reinterpret_cast<const uint8_t*>(kQuit), static_cast<uint32_t>(std::strlen(kQuit)));
        // engine_ stays set until the connection closes, so that onEngineClosed() can recognise
        // it; meanwhile this flag sends new messages to the pending list.
        engineQuitting_ = true;
    }
}

void KeltoSoundProxy::sayGoodBye(const io::TcpConnection::Pointer& client)
{
    auto last = lastMessage_.find(client.get());
    if (last == lastMessage_.end()) {
        LOG_DEBUG(L"Pas de donnees envoyees avant deco -> Rien a forwarder au soundEngine.");
        return;
    }
    const uint32_t goodByeLength = static_cast<uint32_t>(std::strlen(kGoodBye));
    // The lengths leave out the terminating zero: kGoodBye has 16 characters, so a last message of
    // 20 bytes gives 36.
    const uint32_t length = goodByeLength + last->second.length;
    io::TcpConnection::Bytes bytes(new uint8_t[length]);
    std::memcpy(bytes.get(), kGoodBye, goodByeLength);
    std::memcpy(bytes.get() + goodByeLength, last->second.bytes.get(), last->second.length);
    LOG_DEBUG(L"Dernieres donnes envoyes envoyes avant deco donnees au client (avant)");
    engine_->send(bytes, length);
    LOG_DEBUG(L"Dernieres donnes envoyes envoyes avant deco donnees au client (apres)");
    lastMessage_.erase(last);
}

void KeltoSoundProxy::onEngineConnected(const io::TcpConnection::Pointer& engine)
{
    if (engine_) {
        LOG_INFO(L"Connection d'un Sound Engine alors qu'il y en a deja un identifie. On envoie une commande de "
                 L"fermeture");
        engine->shutdownReceive();
        // Closing waits for the send to complete, and the captured pointer keeps the connection
        // alive until then. engine_ is untouched, so onEngineClosed() will not take this one for
        // the engine in use.
        engine->send(kQuit, [engine](const boost::system::error_code&, std::size_t) { engine->close(); });
        return;
    }
    engine_ = engine;
    // The process lives on after connecting, so waiting for onEnded alone would hold up a start
    // needed once this connection closes.
    engineStarting_->store(false);
    LOG_DEBUG(L"SoundEngine connecte ! (%p)", static_cast<const void*>(engine.get()));
    engine->setDataHandler([this](const io::TcpConnection::Pointer&, const io::TcpConnection::Bytes& bytes,
                                  uint32_t length) { onEngineData(bytes, length); });
    // Sent before this handler returns, so older messages go ahead of anything clients send from
    // now on.
    for (const Message& message : pending_) {
        if (message.length > 0)
            engine->send(message.bytes, message.length);
    }
    LOG_DEBUG(L"Donnees bufferises envoyes au nouveau tarn");
    sendToClients(kEngineUp);
    pending_.clear();
    pendingBytes_ = 0;
}

void KeltoSoundProxy::onEngineData(const io::TcpConnection::Bytes& bytes, uint32_t length)
{
    LOG_INFO(L"Donnees recues de l'engine : %i. On les transfert aux clients", static_cast<int>(length));
    if (length == 0)
        return;
    for (const io::TcpConnection::Pointer& client : clients_)
        client->send(bytes, length);
}

void KeltoSoundProxy::onEngineClosed(const io::TcpConnection::Pointer& engine, bool remotely)
{
    // Both facts are read before the reset below erases them. A surplus engine turned away earlier
    // is not identified and changes nothing.
    const bool identified = engine == engine_;
    const bool quitting = identified && engineQuitting_;
    if (identified) {
        engine_.reset();
        engineQuitting_ = false;
        // Clients that came while it was quitting never had it.
        if (!quitting)
            sendToClients(kEngineDown);
    }
    LOG_DEBUG(L"Callback ENGINE : connection closed ! Remotely : %i.", remotely ? 1 : 0);
    // Only a requested quit leads to a restart here. After an unexpected loss, the next client to
    // connect starts the engine.
    if (quitting && !clients_.empty())
        startEngine();
}

void KeltoSoundProxy::sendToClients(const std::string& text)
{
    for (const io::TcpConnection::Pointer& client : clients_)
        client->send(text);
}

bool KeltoSoundProxy::tellEngineToQuit()
{
    if (!engine_)
        return false;
    // Without this, the engine's departure would reach onEngineClosed(), which could announce it
    // or start another during shutdown. engine_ is kept for closeEverything() to close.
    engine_->setCloseHandler(nullptr);
    LOG_DEBUG(L"Envoi d'une commande de fermeture a tarn");
    engine_->sendNow(reinterpret_cast<const uint8_t*>(kQuit), static_cast<uint32_t>(std::strlen(kQuit)));
    return true;
}

void KeltoSoundProxy::stop(int maxWaitMs)
{
    if (!running_) {
        LOG_DEBUG(L"Not running");
        return;
    }
    const bool onProxyThread = service_.isCurrentThread();
    // The engine's socket belongs to the proxy thread: the quit command is
    // written there, and waited for here.
    bool engineTold = false;
    // Waiting for posted work on the thread that has to run it could only time out, so the call is
    // direct there.
    if (onProxyThread) {
        engineTold = tellEngineToQuit();
    } else {
        // Shared with the posted work, which may still run after the wait below has timed out and
        // stop() has moved on.
        auto told = std::make_shared<std::promise<bool>>();
        std::future<bool> answer = told->get_future();
        service_.post([this, told] { told->set_value(tellEngineToQuit()); });
        engineTold = answer.wait_for(std::chrono::milliseconds(std::max(maxWaitMs, 0))) == std::future_status::ready
            && answer.get();
    }
    int slept = 0;
    if (engineTold) {
        // With maxWaitMs at 1000 this sleeps 75 ms; with 50 it sleeps all 50, and the join below
        // is skipped.
        slept = std::min(maxWaitMs, kQuitGraceMs);
        boost::this_thread::sleep_for(boost::chrono::milliseconds(slept));
    }

    // Posted even from the proxy thread, so that a handler calling stop() finishes before its
    // connections are closed.
    service_.post([this] { closeEverything(); });

    if (maxWaitMs - slept > 0 && service_.joinable()) {
        LOG_DEBUG(L"keltosoundproxy joignable");
        if (!onProxyThread) {
            LOG_DEBUG(L"Attente du keltosoundproxy pour %d", maxWaitMs);
            service_.joinFor(maxWaitMs);
        }
    }
    // Stopping the context from here makes runContext() return even if closeEverything() never got
    // its turn. On the proxy thread, run() can end only after stop() has returned.
    if (!onProxyThread && !threadEnded_) {
        service_.context().stop();
        LOG_WARN(L"KeltoSoundProxy not stopped in time. May cause memory leaks");
    }
}

void KeltoSoundProxy::closeEverything()
{
    LOG_DEBUG(L"Execution de la Fermeture du KeltoSoundProxy");
    // Two calls to stop() may both post this work; the second finds nothing left to do.
    if (!running_)
        return;
    running_ = false;
    LOG_INFO(L"Client connections to close : %i", static_cast<int>(clients_.size()));
    std::list<io::TcpConnection::Pointer> clients;
    clients.swap(clients_);
    for (const io::TcpConnection::Pointer& client : clients) {
        LOG_DEBUG(L"Closing connection %p", static_cast<const void*>(client.get()));
        client->setCloseHandler(nullptr);
        client->close();
    }
    lastMessage_.clear();
    if (engine_) {
        engine_->setCloseHandler(nullptr);
        engine_->close();
        engine_.reset();
    }
    pending_.clear();
    pendingBytes_ = 0;
    if (engineServer_)
        engineServer_->close();
    if (gameServer_)
        gameServer_->close();
    // Comes last, since it lets runContext() return and run() finish.
    service_.stopContext();
}

} // namespace Vantor
