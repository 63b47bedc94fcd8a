// The reconnect machinery: streams broken with the reopen reason, the views
// waiting for a fresh stream per device, streams left to close by stops made
// inside callbacks, and the threads that do the work.
//
// Threads. The worker (the settler) turns breaks into waiting views: it
// touches the live views' table and nothing else, never the library, so
// settling never waits behind an open. Openers make every library call of
// this machinery: each takes one stream to close or one due device at a
// time. They are started as work comes and no opener is free, up to
// kMaxOpeners threads in all (due devices beyond that take turns); a device
// that blocks in its open holds up only its own opener. An opener that has
// had nothing to do for kOpenerIdleExit ends (another is started when work
// comes again); StopWorker ends them all.
//
// pendingLock guards everything below it and the threads' start; it is
// never held across a call into the ONVIF client library or into the live
// views, and nothing else is taken while it is held.
#ifndef KVEX_EVENTS_RECONNECT_H
#define KVEX_EVENTS_RECONNECT_H

#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "../support/Mutex.h"
#include "../live/LiveViews.h"
#include "CMyThread.h"
#include "DeviceRetry.h"
#include "OnvifSDK.h"
#include "PendingBreak.h"

namespace kvex {

class Reconnect {
public:
    // Opens go to the library with this handler and user data (the adapter's).
    Reconnect(LiveViews &views, ONVIF_SDK_StreamDataHandler handler, void *userData);
    ~Reconnect();
    Reconnect(const Reconnect &) = delete;
    Reconnect &operator=(const Reconnect &) = delete;

    // Library thread: a stream broke with the reopen reason; startsBegun is
    // LiveViews::StartsBegun() as the notice came.
    void QueueBreak(uint32_t streamHandle, OpenTicket startsBegun) KVEX_EXCLUDES(pendingLock);
    // Library thread, after a delivery: what its callbacks left (taken).
    void QueueAfterDelivery(AfterDelivery &work) KVEX_EXCLUDES(pendingLock);
    // A view started from inside a callback, to be opened by an opener.
    void QueueOpen(const ViewOnLogin &view) KVEX_EXCLUDES(pendingLock);
    // Library thread (the connection handler): the library reports the
    // device of this login back. Its waiting views are due now, not at
    // their next retry, and its schedule starts over; an attempt under way
    // that fails is followed by another at once. Nothing for a login that
    // no view waits for.
    void DeviceBack(int32_t loginHandle) KVEX_EXCLUDES(pendingLock);
    // Bars later starts and returns once every thread has ended: at most the
    // longest library call an opener is inside, plus the time to wind down.
    void StopWorker() KVEX_EXCLUDES(pendingLock);
    // One step of the worker: settles new breaks, or waits for them; 0 when
    // the worker is to end.
    int32_t WorkerPass() KVEX_EXCLUDES(pendingLock);

    static int32_t KVEX_STDCALL WorkerRoutine(void *argument);

private:
    using Clock = RetryClock;

    // One opener thread; `running` is cleared by the thread itself as it
    // decides to end (under pendingLock).
    struct Opener {
        Reconnect *owner = nullptr;
        CMyThread thread;
        bool running = false;
    };
    // What an opener took: a stream to close, or a device (marked busy).
    struct OpenerWork {
        uint32_t close = 0;       // 0: none
        bool haveDevice = false;
        int32_t device = 0;       // its login handle
    };
    // An opener's next step on the device it holds.
    struct DeviceStep {
        enum Kind { End, CloseBroken, Attempt } kind = End;
        std::vector<int32_t> views;  // CloseBroken: the views whose broken streams to close
        int32_t view = 0;            // Attempt: the view to reopen
    };

    // ---- the settler ----

    // Waits until there are breaks to settle and takes them; false when the
    // worker is to end.
    bool WaitForBreaks(std::deque<PendingBreak> *breaks) KVEX_EXCLUDES(pendingLock);
    // How long the settler waits at most, once the kept breaks that are
    // due have been taken: until the next device or the kept breaks are
    // due, and no longer than its idle wait.
    std::chrono::milliseconds SettlerWait(Clock::time_point now) const
        KVEX_REQUIRES(pendingLock);
    void SettleBreaks(std::deque<PendingBreak> &breaks) KVEX_EXCLUDES(pendingLock);

    // ---- openers ----

    static int32_t KVEX_STDCALL OpenerRoutine(void *argument);
    // One step of an opener: one close or one device, or a wait for either;
    // 0 when the opener is to end.
    int32_t OpenerPass(Opener &self) KVEX_EXCLUDES(pendingLock);
    // Waits for a close or a due device and takes it (the opener is then
    // not free); false when the opener is to end: StopWorker ran, or it has
    // had nothing to do for kOpenerIdleExit.
    bool WaitForWork(Opener &self, OpenerWork *work) KVEX_EXCLUDES(pendingLock);
    // A close, else a due device, into *work; or false and how long until
    // the next device is due.
    bool TakeWork(Clock::time_point now, OpenerWork *work, std::chrono::milliseconds *untilNext)
        KVEX_REQUIRES(pendingLock);
    // A due device, marked busy, in *chosen; or false and how long until the
    // next one is due.
    bool TakeDueDevice(Clock::time_point now, std::chrono::milliseconds *untilNext,
                       int32_t *chosen) KVEX_REQUIRES(pendingLock);
    // An opener idle for kOpenerIdleExit: counted out, it ends.
    void RetireOpener(Opener &self) KVEX_REQUIRES(pendingLock);
    // Does what WaitForWork took; the opener is free again afterwards.
    void DoWork(const OpenerWork &work) KVEX_EXCLUDES(pendingLock);
    // The broken streams and waiting views of one device (marked busy by
    // the caller), until one open fails or none is left.
    void ReopenDevice(int32_t loginHandle) KVEX_EXCLUDES(pendingLock);
    // What is next on a device the caller holds; on End the device is left
    // (free again, or gone with nothing left to do).
    DeviceStep NextStep(int32_t loginHandle) KVEX_EXCLUDES(pendingLock);
    // Closes the broken streams that the views still hold.
    void CloseBrokenStreams(const std::vector<int32_t> &views) KVEX_EXCLUDES(pendingLock);
    // One reopen attempt, recorded on the device; false when it failed and
    // the device is left for its next retry.
    bool AttemptView(int32_t loginHandle, int32_t view) KVEX_EXCLUDES(pendingLock);
    // A device whose step ended in an exception: free again, retried later.
    void ReleaseAfterFailure(int32_t loginHandle) KVEX_EXCLUDES(pendingLock);

    // Work that an opener could take now.
    size_t ReadyWork(Clock::time_point now) const KVEX_REQUIRES(pendingLock);
    // Starts openers for ready work that no free opener will take, at most
    // kMaxOpeners slots and threads in all; waits for an opener on its way
    // out (past its last hold of pendingLock) before its slot starts again.
    void AddOpeners(Clock::time_point now) KVEX_REQUIRES(pendingLock);
    // Starts the worker if it is not running (and StopWorker has not run).
    void StartWorker() KVEX_REQUIRES(pendingLock);

    LiveViews &views_;
    const LiveViews::StreamSink sink_;  // what every reopen hands the library

    Mutex pendingLock;
    QWaitCondition workerWake;  // with pendingLock: new breaks, or stop
    QWaitCondition openerWake;  // with pendingLock: new work, a device due, or stop
    std::deque<PendingBreak> pendingList KVEX_GUARDED_BY(pendingLock);  // not settled yet
    std::deque<PendingBreak> unresolved KVEX_GUARDED_BY(pendingLock);   // of no view yet
    Clock::time_point unresolvedRetry KVEX_GUARDED_BY(pendingLock);
    std::deque<uint32_t> deferredCloses KVEX_GUARDED_BY(pendingLock);
    std::map<int32_t, DeviceRetry> devices KVEX_GUARDED_BY(pendingLock);  // by login handle
    bool workerClosed KVEX_GUARDED_BY(pendingLock) = false;  // StopWorker ran: no more starts
    int freeOpeners KVEX_GUARDED_BY(pendingLock) = 0;  // started and not at work
    CMyThread worker;  // the settler, no parent
    std::vector<std::unique_ptr<Opener>> openers KVEX_GUARDED_BY(pendingLock);
    int runningOpeners KVEX_GUARDED_BY(pendingLock) = 0;  // openers not ending
    std::atomic<bool> stopFlag{false};  // tells every thread to end
};

}  // namespace kvex

#endif
