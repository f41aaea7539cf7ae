/*
 * Gives a test a fresh Options singleton bound to its own file, and deletes the singleton at the
 * end.
 */
#include "support/OptionsSandbox.h"

#include "core/Options.h"

namespace Vantor::test {

OptionsSandbox::OptionsSandbox(boost::filesystem::path file, Reading reading) : file_(std::move(file))
{
    reopen(reading);
}

OptionsSandbox::~OptionsSandbox()
{
    Options::deleteInstance();
}

Options& OptionsSandbox::options() const
{
    return *Options::getInstance();
}

Options& OptionsSandbox::reopen(Reading reading)
{
    Options::deleteInstance();
    Options& options = *Options::getInstance();
    // The path is set before load(); without Reading::Now, loading is left to the caller.
    options.setFilePath(file_);
    if (reading == Reading::Now)
        options.load();
    return options;
}

} // namespace Vantor::test
