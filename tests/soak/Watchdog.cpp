/*
 * Runs a thread that sleeps until either the destructor disarms it or the deadline passes, in
 * which case it dumps the stacks through gdb and aborts the process.
 */
#include "Watchdog.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvextest {

Watchdog::Watchdog(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    thread_ = std::thread([this, deadline] { watch(deadline); });
}

Watchdog::~Watchdog() {
    {
        // The flag changes under the mutex so that the notification cannot fall between the
        // watcher's check and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        disarmed_ = true;
    }
    disarm_.notify_all();
    thread_.join();
}

void Watchdog::watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wakeups and returns at once if disarming came before the wait
    // began.
    if (disarm_.wait_until(lock, deadline, [this] { return disarmed_; }))
        return;
    std::fprintf(stderr, "\n==== watchdog: the run hung; stacks of all threads follow\n");
    std::fflush(stderr);
    // Lets a debugger attach under a restrictive ptrace scope.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string command = "gdb -batch -nx -p " + std::to_string(getpid()) +
                                " -ex 'thread apply all bt' 1>&2 2>/dev/null"
                                " || echo 'watchdog: gdb is not installed' 1>&2";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "watchdog: the stack dump failed\n");
    std::abort();
}

}  // namespace kvextest
