/*
 * Keeps the test's key as a text file in a sandbox directory: the constructor points
 * VANTOR_REGISTRY_DIR there, asks machineKeyFile() for the file's path and creates it, and each
 * setter appends one "name = type:value" line. The random key name is made first, since the store
 * is built from it.
 */
#include "support/platform/ScopedMachineKey.h"

#include "platform/RegistryStore.h"
#include "support/ScopedEnvironment.h"
#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace Vantor::test {

class ScopedMachineKey::Store {
public:
    explicit Store(const std::string& path)
    {
        // Set before machineKeyFile() is asked, so that the path it gives lies in the sandbox;
        // lexically_relative() counts on that.
        environment.set("VANTOR_REGISTRY_DIR", sandbox.path().string());
        file = platform::machineKeyFile(path);
        sandbox.writeFile(fs::path(file).lexically_relative(sandbox.path()), "");
    }

    void append(const std::string& name, const std::string& typedValue) const
    {
        std::ofstream out(file, std::ios::app);
        out << name << " = " << typedValue << "\n";
        // Flushing here makes a failed write show at once instead of being lost in the stream's
        // destructor.
        if (!out.flush())
            throw std::runtime_error("cannot write " + file);
    }

    TestSandbox sandbox;
    ScopedEnvironment environment;
    std::string file;
};

ScopedMachineKey::ScopedMachineKey()
    : path_("SOFTWARE\\VantorTest\\" + fs::unique_path("%%%%-%%%%-%%%%").string()),
      store_(std::make_unique<Store>(path_))
{
}

ScopedMachineKey::~ScopedMachineKey() = default;

void ScopedMachineKey::setString(const std::string& name, const std::string& utf8Text)
{
    store_->append(name, "string:" + utf8Text);
}

void ScopedMachineKey::setExpandableString(const std::string& name, const std::string& utf8Text)
{
    store_->append(name, "expandable:" + utf8Text);
}

void ScopedMachineKey::setNumber(const std::string& name, uint32_t number)
{
    store_->append(name, "number:" + std::to_string(number));
}

} // namespace Vantor::test
