#pragma once

#include <atomic>
#include <mutex>

namespace Vantor {

// The one lock under which every singleton of the process is created. It is
// recursive because a constructor may itself ask for another singleton (the
// logger reads its file name from the configuration).
std::recursive_mutex& singletonLock();

// Created on first use by getInstance(), checked again after locking; deleted
// explicitly by deleteInstance() (Core's destructor fixes the order).
template <class T>
class Singleton {
public:
    static T* getInstance()
    {
        T* instance = instance_.load(std::memory_order_acquire);
        if (instance == nullptr) {
            std::lock_guard<std::recursive_mutex> guard(singletonLock());
            instance = instance_.load(std::memory_order_relaxed);
            if (instance == nullptr) {
                instance = new T();
                instance_.store(instance, std::memory_order_release);
            }
        }
        return instance;
    }

    static bool hasInstance() { return instance_.load(std::memory_order_acquire) != nullptr; }

    static void deleteInstance()
    {
        std::lock_guard<std::recursive_mutex> guard(singletonLock());
        delete instance_.exchange(nullptr, std::memory_order_acq_rel);
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    static inline std::atomic<T*> instance_{nullptr};
};

} // namespace Vantor
