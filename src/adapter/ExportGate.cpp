#include "ExportGate.h"

#include <QThread>
#include <atomic>

namespace kvex {

namespace {
// Exports inside the library now (sequentially consistent with g_closed, so
// that an export and a shutdown never both miss each other).
std::atomic<int> g_inside{0};
// Set by the one shutdown under way; a second one waits until it is clear.
std::atomic<bool> g_closed{false};

// An export that is inside the library on this thread (a call from inside a
// callback that a shutdown on this very thread is waiting for cannot exist:
// the shutdown counts only other calls).
thread_local int t_inside = 0;
}  // namespace

ExportCall::ExportCall() {
    g_inside.fetch_add(1);
    admitted_ = !g_closed.load();
    if (admitted_)
        ++t_inside;
    else
        g_inside.fetch_sub(1);  // refused: out again at once
}

ExportCall::~ExportCall() {
    if (!admitted_)
        return;
    --t_inside;
    g_inside.fetch_sub(1);
}

ShutdownHold::ShutdownHold() {
    while (g_closed.exchange(true))
        QThread::usleep(200);  // another shutdown is under way
    // Calls already inside finish against the adapter; calls of this thread
    // that are further up its stack (none, unless a callback shuts down) are
    // not waited for.
    while (g_inside.load() > t_inside)
        QThread::usleep(200);
}

ShutdownHold::~ShutdownHold() { g_closed.store(false); }

}  // namespace kvex
