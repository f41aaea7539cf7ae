#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vantor::test {

// A key of the machine-wide store (platform/RegistryStore.h) made for one
// test, with a name of its own below "SOFTWARE\VantorTest", and removed with
// its values when destroyed. On POSIX the store itself is a fresh directory
// for the object's lifetime (VANTOR_REGISTRY_DIR); on Windows the key is a
// real one of the local-machine hive. Values are written at once.
class ScopedMachineKey {
public:
    ScopedMachineKey();
    ~ScopedMachineKey();
    ScopedMachineKey(const ScopedMachineKey&) = delete;
    ScopedMachineKey& operator=(const ScopedMachineKey&) = delete;

    // Backslashes between the parts, as RegistryKey::openMachineKey takes it.
    const std::string& path() const { return path_; }

    void setString(const std::string& name, const std::string& utf8Text);
    void setExpandableString(const std::string& name, const std::string& utf8Text);
    void setNumber(const std::string& name, uint32_t number);

private:
    class Store;
    std::string path_;
    std::unique_ptr<Store> store_;
};

} // namespace Vantor::test
