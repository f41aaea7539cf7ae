/*
 * Builds release trees on disk, runs the publisher and the installation driver as real processes,
 * and reads back what they produced. Each run goes through one function that starts the program
 * with a controlled environment, waits for it and returns its exit status and captured output, so
 * tests judge the tools from outside. Archives are looked into by unpacking them into a temporary
 * sandbox, and directories are compared as maps from relative path to content. Setup that cannot
 * go on, such as a program that does not start or an archive that does not unpack, throws instead
 * of returning a result a test might mistake for the tool's own.
 */
#include "PublishTestSupport.h"

#include "system/ArchiveManager.h"

#include <boost/filesystem/operations.hpp>

#include <tinyxml2.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <stdexcept>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = boost::filesystem;

namespace Vantor::test {

// The components are inserted as they are, so they must be valid XML. A further call overwrites
// project.xml and leaves the component files alone, which lets a test change the project its
// fixture set up.
void ReleaseTree::writeProject(const std::string& versions, const std::string& components, const std::string& game)
{
    fs::create_directories(root_);
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project game=\"" + game +
                             "\" versions=\"" + versions + "\">\n" + components + "\n</project>\n";
    FILE* file = std::fopen((root_ / "project.xml").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The name may contain directories, which are created as needed. The mode is set explicitly,
// because the one a new file gets depends on the umask and the publisher's input has to be the
// same everywhere.
fs::path ReleaseTree::write(const std::string& component, const std::string& version, const std::string& name,
                            const std::string& content, bool executable)
{
    const fs::path path = root_ / component / version / name;
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}

void ReleaseTree::writeEverywhere(const std::string& component, const std::vector<std::string>& versions,
                                  const std::string& name, const std::string& content)
{
    for (const std::string& version : versions)
        write(component, version, name, content);
}

// Waits for the program to end. Entries in environment are added to the inherited variables and
// win over those of the same name.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment)
{
    // Output goes to files and not to pipes: a program that writes a lot to both streams cannot
    // block on a full pipe while this process waits for it.
    TestSandbox capture;
    const fs::path out = capture / "out";
    const fs::path err = capture / "err";
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into words, so that vector must not change between here and the start of
    // the program.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equal = text.find('=');
        variables[text.substr(0, equal)] = equal == std::string::npos ? "" : text.substr(equal + 1);
    }
    // The publisher reads these; a test gives them explicitly or not at all.
    variables.erase("SOURCE_DATE_EPOCH");
    variables.erase("VANTOR_PUBLISH_KEY_PASSWORD");
    for (const auto& [name, value] : environment)
        variables[name] = value;
    // Completed before any pointer is taken, since growing the vector could move the strings and
    // leave envp pointing at the old ones.
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A program that asks for input, such as a password, meets the end of the file at once instead
    // of holding up the test.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply resumed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    // Death by a signal becomes a negative number, so it cannot be confused with an exit status
    // from 0 to 255: SIGKILL gives -9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

RunResult runPublisher(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
{
    return runProgram(VANTOR_PUBLISH_PATH, arguments, environment);
}

bool runInstallation(const fs::path& game, const std::string& updateUrl, std::string* log)
{
    fs::create_directories(game);
    TestSandbox logs;
    const RunResult result = runProgram(VANTOR_INSTALL_DRIVER_PATH, {"--game", game.string(), "--update-url", updateUrl,
                                                                     "--log", (logs / "vantor.log").string()});
    // Filled in before the status is looked at, because the log matters most when the installation
    // failed. What the driver wrote to standard error comes first.
    if (log != nullptr)
        *log = result.err + readFile(logs / "vantor.log");
    return result.status == 0;
}

// Returns the whole result, since here being killed is an expected outcome that a plain true or
// false could not tell from an ordinary failure. The game directory is not created, in contrast to
// runInstallation.
RunResult runKilledInstallation(const fs::path& game, const std::string& updateUrl, long killAfter)
{
    TestSandbox logs;
    return runProgram(VANTOR_INSTALL_DRIVER_PATH, {"--game", game.string(), "--update-url", updateUrl, "--log",
                                                   (logs / "vantor.log").string(), "--kill-after",
                                                   std::to_string(killAfter)});
}

void copyTree(const fs::path& from, const fs::path& to)
{
    // Whatever was at the target is deleted first, so the result holds nothing that is not in the
    // source.
    fs::remove_all(to);
    fs::create_directories(to);
    // A directory is visited before its contents, so the parent of each file already exists when
    // the file is copied.
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        if (fs::is_directory(it->symlink_status()))
            fs::create_directories(target);
        else
            fs::copy_file(it->path(), target);
    }
}

// Regular files alone are recorded: an empty directory or a changed file mode makes no difference
// between two snapshots.
Files snapshot(const fs::path& directory, bool installation)
{
    static const std::vector<std::string> updaterFiles = {"_vantor", "vantor.xml", "vantor.log", "vantorComponents.xml",
                                                          "vantorComponents.xml.tmp"};
    Files files;
    for (fs::recursive_directory_iterator it(directory), end; it != end; ++it) {
        const std::string name = it->path().lexically_relative(directory).generic_string();
        // The whole relative path is compared, so these names are left out at the top of the
        // installation only; data/vantor.log would still be recorded. Turning off the recursion
        // keeps everything below _vantor out as well.
        if (installation && std::find(updaterFiles.begin(), updaterFiles.end(), name) != updaterFiles.end()) {
            it.disable_recursion_pending();
            continue;
        }
        if (fs::is_regular_file(it->status()))
            files[name] = readFile(it->path());
    }
    return files;
}

namespace {

// The result lies in the caller's sandbox, which therefore has to live as long as the files are
// being read.
fs::path extract(const fs::path& zip, const TestSandbox& into)
{
    if (!ArchiveManager::uncompress(zip, into.path(), nullptr, 0))
        throw std::runtime_error("cannot extract " + zip.string());
    return into.path();
}

} // namespace

// Returns the entries in the order of the manifest, each with its action and the one name that
// identifies it.
std::vector<ManifestLine> manifestOf(const fs::path& zip)
{
    TestSandbox directory;
    extract(zip, directory);
    tinyxml2::XMLDocument document;
    if (document.LoadFile((directory / "manifest.xml").c_str()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error("no manifest in " + zip.string());
    std::vector<ManifestLine> lines;
    for (const tinyxml2::XMLElement* file = document.FirstChildElement("modifications")->FirstChildElement("file");
         file != nullptr; file = file->NextSiblingElement("file")) {
        // The attributes are tried from nameTo over name to source and the first one present is
        // taken, so an entry with both nameTo and name is listed under nameTo. With none of them
        // the name is empty.
        const char* name = file->Attribute("nameTo");
        if (name == nullptr)
            name = file->Attribute("name");
        if (name == nullptr)
            name = file->Attribute("source");
        lines.push_back({file->Attribute("action"), name != nullptr ? name : ""});
    }
    return lines;
}

// The name is the path inside the archive, for example files/bin/kelto. The whole archive is
// unpacked on each call, which is fine for the small ones of the tests.
std::string zipEntry(const fs::path& zip, const std::string& name)
{
    TestSandbox directory;
    extract(zip, directory);
    return readFile(directory / name);
}

} // namespace Vantor::test
