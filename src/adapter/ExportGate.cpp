#include "ExportGate.h"

#include <QThread>
#include <atomic>
#include <mutex>

namespace kvex {

namespace {
// Exports inside the library now (sequentially consistent with g_closed, so
// that an export and a shutdown never both miss each other).
std::atomic<int> g_inside{0};
std::atomic<bool> g_closed{false};
// Orders two shutdowns; taken by Kvex_UnInitSDK only, never by another export.
std::mutex g_shutdownOrder;

// An export that is inside the library on this thread (a call from inside a
// callback that a shutdown on this very thread is waiting for cannot exist:
// the shutdown counts only other calls).
thread_local int t_inside = 0;
}  // namespace

ExportCall::ExportCall() {
    g_inside.fetch_add(1);
    ++t_inside;
    admitted_ = !g_closed.load();
}

ExportCall::~ExportCall() {
    --t_inside;
    g_inside.fetch_sub(1);
}

ShutdownHold::ShutdownHold() {
    g_shutdownOrder.lock();
    g_closed.store(true);
    // Calls already inside finish against the adapter; calls of this thread
    // that are further up its stack (none, unless a callback shuts down) are
    // not waited for.
    while (g_inside.load() > t_inside)
        QThread::usleep(200);
}

ShutdownHold::~ShutdownHold() {
    g_closed.store(false);
    g_shutdownOrder.unlock();
}

}  // namespace kvex
