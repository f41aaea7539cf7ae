/*
 * Starts external programs and reports their outcome. The three starters end in runProcess, which
 * spawns, logs and calls onEnded; they differ in the id they pass, in whether they wait and on
 * which thread. The id counter is shared by the whole process.
 */
#include "system/ProcessManager.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "platform/ProcessSpawner.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace Vantor {

std::string programInWorkingDirectory(const std::string& program)
{
    const boost::filesystem::path path(utf8ToWide(program));
    // Joined to the directory, an empty name would give the directory itself.
    if (program.empty() || path.is_absolute())
        return program;
    boost::system::error_code error;
    const boost::filesystem::path directory = boost::filesystem::current_path(error);
    if (error)
        return program;
    // With the working directory /opt/x, "./bin/game" becomes "/opt/x/bin/game".
    return wideToUtf8((directory / path).lexically_normal().wstring());
}

namespace {

std::atomic<int32_t> processIdCounter{0};

} // namespace

int32_t ProcessManager::startProcess(ProcessCall call)
{
    return runProcess(call.id, call, false);
}

int32_t ProcessManager::runProcessAndWait(ProcessCall call)
{
    return runProcess(call.id, call, true);
}

int32_t ProcessManager::nextProcessId()
{
    // The atomic increment and read are one step, so two threads calling together get different
    // numbers.
    return ++processIdCounter;
}

int32_t ProcessManager::startProcessThread(ProcessCall call)
{
    const int32_t id = nextProcessId();
    try {
        // The lambda owns the call, since the parameter is gone once this function returns.
        std::thread([id, call = std::move(call)] {
            // Nothing may leave a detached thread: it would end the program.
            try {
                runProcess(id, call, true);
            } catch (const std::exception& error) {
                LOG_ERROR(L"Process %i : %s", id, utf8ToWide(error.what()));
            }
        }).detach();
    } catch (const std::system_error& error) {
        // No thread was created, so the id is returned but onEnded does not run.
        LOG_ERROR(L"Process %i : %s", id, utf8ToWide(error.what()));
    }
    return id;
}

int32_t ProcessManager::runProcess(int32_t id, const ProcessCall& call, bool wait)
{
    std::vector<std::string> commandLine{call.executable};
    commandLine.insert(commandLine.end(), call.arguments.begin(), call.arguments.end());
    const platform::SpawnResult spawned =
        platform::spawnProcess(commandLine, wait ? platform::SpawnMode::Wait : platform::SpawnMode::NoWait);
    const int32_t result = spawned.value;
    const std::wstring executable = utf8ToWide(call.executable);

    if (!wait) {
        LOG_INFO(L"pid de l'executable %s : %i", executable, result);
    } else if (result != 0) {
        LOG_ERROR(L"Valeur de retour de l'executable %s : %i", executable, result);
        // A program that ran and failed gets the line above; -1 adds the system's reason for not
        // starting.
        if (result == -1)
            LOG_ERROR(L"Impossible d'executer le process %ls : %i", executable, spawned.error);
    }

    // Without waiting, this runs right after the spawn, while the program may still be running,
    // and result is its identifier.
    if (call.onEnded && id >= 0)
        call.onEnded(id, result);
    return result;
}

} // namespace Vantor
