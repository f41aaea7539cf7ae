/*
 * Launches an installed program named by the manifest, with arguments whose tokens are replaced
 * just before the launch. Parsing keeps the arguments raw, because the working path is known only
 * from the context given at execution. The program must exist and its signature must verify before
 * a process is started; otherwise the refusal is logged and the action still returns 0, so the
 * manifest carries on. The blocking flag decides whether the action waits for the process to end.
 */
#include "patch/actions/ManifestExecAction.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "patch/InstallationContext.h"
#include "patch/ManifestXml.h"
#include "system/CodeSignature.h"
#include "system/FilesystemUtility.h"
#include "system/ProcessManager.h"

#include <tinyxml2.h>

#include <boost/filesystem/operations.hpp>

namespace Vantor {

namespace fs = boost::filesystem;

namespace {

// Common prefix of the two tokens below, so one search is enough to let ordinary arguments through
// untouched.
constexpr std::string_view kToken = "$$VTRTOKEN";
constexpr std::string_view kWorkingPathToken = "$$VTRTOKEN_PATCH_WORKING_PATH$";
constexpr std::string_view kMakeAbsoluteStart = "$$VTRTOKEN_MAKE_ABSOLUTE(";
constexpr std::string_view kMakeAbsoluteEnd = ")$";

std::vector<std::string> readArguments(const tinyxml2::XMLElement& element)
{
    std::vector<std::string> arguments;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement("argument"); child != nullptr;
         child = child->NextSiblingElement("argument")) {
        LOG_DEBUG(L"Exec : argument found");
        // GetText gives null for an element without leading text. Such arguments are left out
        // rather than passed as empty strings, so the ones after them move up one position.
        const char* text = child->GetText();
        if (text == nullptr || *text == '\0')
            continue;
        LOG_DEBUG(L"Argument value : %ls", utf8ToWide(text));
        arguments.emplace_back(text);
    }
    return arguments;
}

} // namespace

ManifestExecAction::ManifestExecAction(std::wstring name, bool blocking, std::vector<std::string> arguments)
    : ManifestAction(EXEC), name_(std::move(name)), blocking_(blocking), arguments_(std::move(arguments))
{
}

std::shared_ptr<ManifestAction> ManifestExecAction::create(const tinyxml2::XMLElement& element)
{
    const std::optional<std::wstring> name = ManifestXml::attribute(element, "name");
    if (!name) {
        LOG_ERROR(L"No name attribute in Exec Action");
        return nullptr;
    }
    // Only the name is required: an element without arguments gives an empty list, and the program
    // then runs with none.
    return std::make_shared<ManifestExecAction>(*name, ManifestXml::booleanAttribute(element, "blocking"),
                                                readArguments(element));
}

std::wstring ManifestExecAction::describe() const
{
    return L"Execute " + name_;
}

int ManifestExecAction::execute(const InstallationContext& context)
{
    if (name_.empty()) {
        LOG_ERROR(L">> Executable not found");
        return 0;
    }
    // Only programs of the installation itself are run.
    const fs::path program = context.installedPath(name_);
    if (!FilesystemUtility::exists(program)) {
        LOG_ERROR(L">> Executable not found");
        return 0;
    }
    // Expansion works on copies, so the stored arguments keep their tokens and the action can be
    // executed again with another context.
    std::vector<std::string> arguments;
    for (const std::string& argument : arguments_)
        arguments.push_back(expandArgument(argument, context.patchWorkingPath));

    // Must stay ahead of run, which starts whatever path it receives without a check of its own.
    if (!verifyCodeSignature(program)) {
        LOG_ERROR(L">> Executable %s refuse : sa signature n'est pas valide", program.wstring());
        return 0;
    }
    run(program, std::move(arguments));
    return 0;
}

void ManifestExecAction::run(const fs::path& program, std::vector<std::string> arguments) const
{
    ProcessCall call;
    call.id = -1;
    call.executable = wideToUtf8(program.wstring());
    call.arguments = std::move(arguments);
    // The blocking branch holds this thread until the program ends, so later actions can count on
    // its work; the other one returns once the start is requested.
    if (blocking_) {
        LOG_DEBUG(L">> Creation d'un process bloquant");
        ProcessManager::getInstance()->runProcessAndWait(std::move(call));
        LOG_DEBUG(L">> Process bloquant termine");
    } else {
        LOG_DEBUG(L">> Creation d'un process non bloquant");
        ProcessManager::getInstance()->startProcess(std::move(call));
    }
}

std::string ManifestExecAction::expandArgument(const std::string& argument, const std::wstring& patchWorkingPath)
{
    LOG_DEBUG(L">> Argument : %s", utf8ToWide(argument));
    if (argument.find(kToken) == std::string::npos)
        return argument;
    LOG_DEBUG(L">> Argument contains Token");
    LOG_DEBUG(L">> Parametre en cours de traitement : %s ", utf8ToWide(argument));

    std::string expanded = argument;
    // Goes first so that a working path token may stand inside the parentheses of the other token:
    // with working path "/w", "$$VTRTOKEN_MAKE_ABSOLUTE($$VTRTOKEN_PATCH_WORKING_PATH$/a)$"
    // becomes "$$VTRTOKEN_MAKE_ABSOLUTE(/w/a)$" and then "/w/a".
    if (const size_t at = expanded.find(kWorkingPathToken); at != std::string::npos) {
        expanded.replace(at, kWorkingPathToken.size(), wideToUtf8(patchWorkingPath));
        LOG_DEBUG(L">> Apres remplacement du chemin du patch : %s", utf8ToWide(expanded));
    }
    const size_t start = expanded.find(kMakeAbsoluteStart);
    // The closing mark is looked for only after the opening one, and the first found ends the
    // name. Without it the token stays in the argument as plain text.
    const size_t end = start == std::string::npos ? std::string::npos : expanded.find(kMakeAbsoluteEnd, start);
    if (end != std::string::npos) {
        const size_t nameStart = start + kMakeAbsoluteStart.size();
        const std::wstring name = utf8ToWide(expanded.substr(nameStart, end - nameStart));
        // Text around the token is lost: with current directory "/g",
        // "x$$VTRTOKEN_MAKE_ABSOLUTE(data)$y" gives "/g/data". A name that is already absolute
        // keeps its path.
        const std::string absolute = wideToUtf8(fs::absolute(fs::path(name)).wstring());
        LOG_DEBUG(L">> Argument post traitement MAKE_ABSOLUTE : %s", utf8ToWide(absolute));
        return absolute;
    }
    LOG_DEBUG(L">> On push apres remplacement du path du patch : %s", utf8ToWide(expanded));
    return expanded;
}

} // namespace Vantor
