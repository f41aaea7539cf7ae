/*
 * Checks that eight threads racing for the first instance cause one construction and see one
 * address, and that deletion allows a fresh construction.
 */
#include "core/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> constructions{0};

class Counted : public Vantor::Singleton<Counted> {
    // The constructor is private, so the base needs this access to build the object.
    friend class Vantor::Singleton<Counted>;
    Counted()
    {
        ++constructions;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // widen the race window
    }
};

TEST(Singleton, ManyThreadsGetOneInstance)
{
    constructions = 0;
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8);
    // Each thread writes its own slot, so the vector needs no lock.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Counted::getInstance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(constructions, 1);
    for (Counted* instance : seen)
        EXPECT_EQ(instance, seen.front());

    Counted::deleteInstance();
    EXPECT_FALSE(Counted::hasInstance());
    Counted::getInstance();
    EXPECT_EQ(constructions, 2);
    Counted::deleteInstance();
}

} // namespace
