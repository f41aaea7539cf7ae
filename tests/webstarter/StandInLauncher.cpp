// Stands in for the game's launcher: records where it was started and with
// which arguments, one file per start, in the directory named by
// KELTO_STAND_IN_RECORDS, then ends. The first line is the working
// directory, each further line one argument.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* records = std::getenv("KELTO_STAND_IN_RECORDS");
    char directory[4096];
    if (records == nullptr || ::getcwd(directory, sizeof directory) == nullptr)
        return 1;
    std::string record = std::string(directory) + "\n";
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";

    // Written aside and renamed, so a reader never sees half a record.
    const std::string name = std::string(records) + "/start-" + std::to_string(::getpid());
    const std::string partial = name + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return 1;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), name.c_str()) != 0)
        return 1;
    return 0;
}
