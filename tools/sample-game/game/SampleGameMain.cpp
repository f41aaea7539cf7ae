// sample-game: stands in for the game client in demos and end-to-end runs.
// Started with the launcher's game command line, it talks to the sound proxy
// and the remote-control server as the game does, logs every message it
// sends and receives on standard output, and ends with the exit code asked
// for (42 asks the launcher to start it again).
//
// Options (all "--name=value"):
//   --lang=, --tarn-client-port=, --update-server-port=, --sysinfos=
//                       as the launcher gives them; a missing port skips
//                       that service
//   --exit-code=N       exit code (default 0)
//   --sound=TEXT        a sound message to send (repeatable; default three);
//                       --sound= alone sends none
//   --requests=LIST     remote-control requests, in order, comma separated:
//                       parts, info:NAME, download:NAME, setspeed:N, getspeed
//                       (default parts,info:base,download:base,setspeed:10,getspeed)
//   --timeout-ms=N      how long to wait for each answer (default 60000)
//   --log-file=PATH     log to that file (appending) instead of the
//                       standard output
//
// A file named "relaunch-once" beside the program makes one run end with 42
// (the file is removed), so that the launcher starts the game again and the
// next run ends with the usual code: how the demo shows the relaunch.
#include "RemoteControlClient.h"

#include "kelto/remoteControl/generated/RemoteControlMessages.h"

#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor;
using namespace Vantor::KeltoRemoteControl;
using Vantor::sample::RemoteControlClient;
using Vantor::sample::SoundClient;

namespace {

std::mutex outputMutex;
std::ofstream logFile;

void say(const std::string& text)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    std::ostream& out = logFile.is_open() ? logFile : std::cout;
    out << "[sample-game] " << text << std::endl;
}

// True once: when the marker beside the program was there (and is gone now).
bool relaunchRequested(const char* program)
{
    std::error_code error;
    const std::filesystem::path marker = std::filesystem::path(program).parent_path() / "relaunch-once";
    return std::filesystem::remove(marker, error);
}

struct Options {
    std::map<std::string, std::string> values;
    std::vector<std::string> sounds;
    bool soundsGiven = false;

    std::string get(const std::string& name, const std::string& fallback = {}) const
    {
        auto found = values.find(name);
        return found == values.end() ? fallback : found->second;
    }
    uint16_t port(const std::string& name) const
    {
        return static_cast<uint16_t>(std::strtoul(get(name, "0").c_str(), nullptr, 10));
    }
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0)
            continue;
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::string value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        if (name == "sound") {
            options.soundsGiven = true;
            if (!value.empty())
                options.sounds.push_back(value);
        } else {
            options.values[name] = value;
        }
    }
    if (!options.soundsGiven)
        options.sounds = {"0=>playMusic(menu);", "0=>playSound(click);", "0=>setVolume(80);"};
    return options;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// Logs every answer until one satisfies done (or none comes in time).
template <class Done>
void await(RemoteControlClient& client, std::chrono::milliseconds timeout, Done done)
{
    for (;;) {
        std::shared_ptr<io::ProtocolMessage> message = client.receive(timeout);
        if (!message) {
            say(client.closed() ? "remote: connection closed by the launcher" : "remote: no answer in time");
            return;
        }
        say("remote received: " + RemoteControlClient::describe(*message));
        if (done(*message))
            return;
    }
}

void request(RemoteControlClient& client, const io::ProtocolMessage& message)
{
    say("remote sent: " + RemoteControlClient::describe(message));
    client.send(message);
}

void runRequest(RemoteControlClient& client, const std::string& spec, std::chrono::milliseconds timeout)
{
    const size_t colon = spec.find(':');
    const std::string verb = spec.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    auto any = [](const io::ProtocolMessage&) { return true; };

    if (verb == "parts") {
        request(client, GetPartsList());
        await(client, timeout, any);
    } else if (verb == "info") {
        request(client, GetPartInfo(argument));
        await(client, timeout, any);
    } else if (verb == "download") {
        request(client, DownloadPart(argument));
        // Progress until the part is up to date, or an error.
        await(client, timeout, [&argument](const io::ProtocolMessage& message) {
            if (message.getId() == ErrorMessage::kId)
                return true;
            if (message.getId() != PartInfoMessage::kId)
                return false;
            const PartInformation& part = static_cast<const PartInfoMessage&>(message).part();
            return part.name == argument && part.state == PART_UP_TO_DATE;
        });
    } else if (verb == "setspeed") {
        request(client, DownloadSetSpeedRequest(static_cast<uint8_t>(std::strtoul(argument.c_str(), nullptr, 10))));
    } else if (verb == "getspeed") {
        request(client, DownloadGetCurrentSpeedRequest());
        await(client, timeout, any);
    } else {
        say("unknown request \"" + spec + "\" skipped");
    }
}

void remoteControl(uint16_t port, const Options& options, std::chrono::milliseconds timeout)
{
    RemoteControlClient client(port);
    say("remote: connected to port " + std::to_string(port));
    for (const std::string& spec :
         split(options.get("requests", "parts,info:base,download:base,setspeed:10,getspeed"), ','))
        runRequest(client, spec, timeout);
    client.close();
}

// Reads the proxy's messages until the engine has answered every message we
// sent, the proxy closes, or the time is up.
void listenToSound(SoundClient& sound, size_t expectedReplies, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t replies = 0;
    while (replies < expectedReplies) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<std::string> message = sound.receive(left);
        if (!message) {
            say(sound.closed() ? "sound: connection closed by the launcher" : "sound: no more messages in time");
            return;
        }
        say("sound received: " + *message);
        // The engine has gone (it may have been told to quit as the previous
        // run of the game left): no more answers will come.
        if (*message == "tarnShutDown|")
            return;
        if (*message != "tarnIsUp|")
            ++replies;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (!options.get("log-file").empty())
        logFile.open(options.get("log-file"), std::ios::app);
    const int exitCode = relaunchRequested(argv[0]) ? 42 : std::atoi(options.get("exit-code", "0").c_str());
    const std::chrono::milliseconds timeout(std::strtoul(options.get("timeout-ms", "60000").c_str(), nullptr, 10));
    say("started: lang=" + options.get("lang") + " tarn-client-port=" + options.get("tarn-client-port")
        + " update-server-port=" + options.get("update-server-port") + " sysinfos="
        + std::to_string(options.get("sysinfos").size()) + " characters");

    std::unique_ptr<SoundClient> sound;
    std::thread soundListener;
    if (const uint16_t port = options.port("tarn-client-port")) {
        try {
            sound = std::make_unique<SoundClient>(port);
            say("sound: connected to port " + std::to_string(port));
            for (const std::string& message : options.sounds) {
                sound->send(message);
                say("sound sent: " + message + (message.back() == '|' ? "" : "|"));
            }
            soundListener = std::thread(listenToSound, std::ref(*sound), options.sounds.size(), timeout);
        } catch (const boost::system::system_error& e) {
            say(std::string("sound: ") + e.what());
        }
    }

    if (const uint16_t port = options.port("update-server-port")) {
        try {
            remoteControl(port, options, timeout);
        } catch (const boost::system::system_error& e) {
            say(std::string("remote: ") + e.what());
        }
    }

    if (soundListener.joinable())
        soundListener.join();
    if (sound)
        sound->close();
    say("exiting with code " + std::to_string(exitCode));
    return exitCode;
}
