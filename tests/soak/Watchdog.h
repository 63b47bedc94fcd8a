// Ends a run that has hung: if it is not disarmed before its deadline, it
// prints the stack of every thread of the process (gdb attached to it, else
// the note that gdb is missing) and aborts.
#ifndef KVEX_TESTS_SOAK_WATCHDOG_H
#define KVEX_TESTS_SOAK_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvextest {

class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();  // disarms
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    void watch(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex_;  // guards disarmed_
    std::condition_variable disarm_;
    bool disarmed_ = false;
    std::thread thread_;
};

}  // namespace kvextest

#endif
