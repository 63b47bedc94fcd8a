// The open live views: the play table with its lock, the play-handle
// counter, the routes that deliveries read, the open of a view's stream in
// the library, and the delivery of stream data to the application's
// callbacks.
//
// Two locks, taken in this order and never the other way round:
//  - deliveryLock is held for every StreamDataCallback, so callbacks of all
//    views run one at a time, and by every change that takes a route away
//    or moves it (a view leaving, a stream broken, a shared stream's route
//    passing to another view), so once such a change has returned no
//    callback runs on the old route. It guards the routes and the work that
//    callbacks leave for after their delivery. A route that is new (a view
//    entering on a stream no other view has) is added at once if no
//    callback is under way, else by the first delivery that looks for it in
//    the table: a start never waits for another view's callback.
//  - playTableLock guards the play table (sessions and their stream index),
//    the starts and reopens under way. It is held only for table work:
//    never across an application callback and never while waiting for
//    deliveryLock, so a thread that needs only the table (a break being
//    reported, a delivery for a stream no view has yet) never waits for an
//    application's callback.
// Neither is held across a call into the ONVIF client library: the open of
// a view's stream (OpenStream.cpp, the only library calls made here) runs
// between the steps that take them, and the callers close the streams of
// stops and breaks with none held. From inside a stream-data callback
// (InsideDelivery) nothing may call the library at all: a start there only
// enters a waiting view and a stop only takes the view away; the streams to
// open and close are left for the caller to hand on once the delivery is
// over (AfterDelivery).
#ifndef KVEX_LIVE_LIVE_VIEWS_H
#define KVEX_LIVE_LIVE_VIEWS_H

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "../support/CallContext.h"
#include "../support/Mutex.h"
#include "OnvifSDK.h"
#include "PlayTable.h"
#include "StreamRouteTable.h"

namespace kvex {

// A view and the login it was opened on.
struct ViewOnLogin {
    int32_t playHandle;
    int32_t loginHandle;
};

// What stream-data callbacks left to be done once their delivery is over,
// on a thread that may call the library.
struct AfterDelivery {
    std::vector<uint32_t> closes;   // streams of views stopped from inside
    std::vector<ViewOnLogin> opens; // views started from inside, no stream yet
    bool empty() const { return closes.empty() && opens.empty(); }
};

// One start or reopen inside the library, as numbered when it begins.
using OpenTicket = uint64_t;

class LiveViews {
public:
    // Where the library sends the data of the streams opened here: the
    // adapter's handler and its user data.
    struct StreamSink {
        ONVIF_SDK_StreamDataHandler handler;
        void *userData;
    };
    // How an open of a view's stream ended.
    enum class OpenOutcome {
        Installed,  // the view has the stream
        Failed,     // nothing installed: a start fails, a reopen is retried
        Gone,       // a reopen's view waits no more (stopped, on a stream
                    // again, or its login logged out): nothing to retry
    };

    // ---- opens in the library (OpenStream.cpp): an application thread or
    // a reconnect opener, never from inside a callback ----

    // A start: opens a stream for a new view and enters the view under the
    // next free play handle; that handle, or 0 when the library opened
    // nothing or there is no memory (a stream opened is closed again).
    int32_t OpenView(const PlaySession &session, const StreamSink &sink)
        KVEX_EXCLUDES(deliveryLock, playTableLock);
    // A reopen: opens a fresh stream for a view that waits for one and
    // installs it, unless the view was stopped or logged out meanwhile (a
    // stream opened for nobody is closed again).
    OpenOutcome ReopenView(int32_t playHandle, const StreamSink &sink)
        KVEX_EXCLUDES(deliveryLock, playTableLock);

    // ---- starts and stops (application threads; Remove and AddWaiting
    // also from inside a callback) ----

    // From inside a callback: enters a view with no stream yet, to be opened
    // on another thread. Its play handle, or 0 when there is no memory. From
    // inside a stream-data callback the open is left for after the delivery
    // (AfterDelivery); from inside any other callback the caller hands it on.
    int32_t AddWaiting(const PlaySession &session) KVEX_EXCLUDES(playTableLock);
    // Takes a view away. Once it returns, no callback for it runs (unless
    // the caller is that callback) and none will start. The stream to close
    // (0 if none): from inside a callback it is left for after the delivery
    // and 0 is returned.
    uint32_t Remove(int32_t playHandle) KVEX_EXCLUDES(playTableLock);
    // Every view opened on the login is not to be (re)opened any more.
    void MarkLoggedOut(int32_t loginHandle) KVEX_EXCLUDES(playTableLock);
    // Whether a reopen on the login is inside the library or still holds
    // what it opened.
    bool ReopenUnderWay(int32_t loginHandle) KVEX_EXCLUDES(playTableLock);

    // ---- library threads ----

    // Play handle of the view (smallest play handle) with that stream, or 0.
    int32_t FindPlayHandle(uint32_t streamHandle) KVEX_EXCLUDES(playTableLock);
    // One delivery: the callback of the view whose stream it is, under
    // deliveryLock. A delivery for a stream that no view has is dropped
    // without waiting for a callback under way. What the callback left for
    // after the delivery is moved into *left (allocation-free).
    void HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length,
                          AfterDelivery *left) KVEX_EXCLUDES(deliveryLock, playTableLock);
    // The number of the latest start begun; a stream that breaks now was
    // opened by a start numbered at most this.
    OpenTicket StartsBegun() const { return startsBegun_.load(); }
    // Whether a start numbered at most `begun` is still inside the library.
    bool OpenUnderWaySince(OpenTicket begun) KVEX_EXCLUDES(playTableLock);

    // ---- reconnect workers ----

    // Takes every view off a broken stream (they keep their play handle and
    // callback but receive nothing) and appends them to *detached: every
    // view whose stream was opened by a start or reopen numbered at most
    // `begun` (StartsBegun() as the break was reported). A view whose open
    // began later keeps the stream: the handle it was given is the same,
    // but not the stream that broke. May throw std::bad_alloc before
    // anything changed.
    void DetachStream(uint32_t streamHandle, OpenTicket begun, std::vector<ViewOnLogin> *detached)
        KVEX_EXCLUDES(playTableLock);
    // A detached view's broken stream, once (0 if none is left to close).
    uint32_t TakeBrokenStream(int32_t playHandle) KVEX_EXCLUDES(playTableLock);

    // True while the calling thread runs a stream-data callback of these views.
    bool InsideDelivery() const { return t_deliveringFor == this; }

private:
    class DeliveryHold;
    enum class ReopenStart { Go, Gone, NoMemory };

    // The one open behind OpenView and ReopenView, the only call of
    // ONVIF_SDK_StartRealPlay: begins the open (counted as under way), asks
    // the library for the view's channel and stream number on its login,
    // finishes the open (the stream installed, or not), and closes a stream
    // that was opened and not installed. A start when playHandle is 0
    // (`view` is the new view; the result's play handle is the one it
    // entered under), else a reopen of that waiting view (`view` unread:
    // the table's record is opened). Each step takes the lock it needs and
    // lets go: none is held inside the library.
    struct Opened {
        OpenOutcome outcome;
        int32_t playHandle;  // the view's when Installed, else 0
    };
    Opened OpenStream(int32_t playHandle, const PlaySession &view, const StreamSink &sink)
        KVEX_EXCLUDES(deliveryLock, playTableLock);

    // The steps of OpenStream. A start: BeginOpen numbers it and counts it
    // as under way (0 when there is no memory to count it: the start
    // fails); FinishOpen ends it and, for a nonzero stream, enters the view
    // under the next free play handle and returns that handle, 0 when the
    // stream is 0 or there is no memory.
    OpenTicket BeginOpen() KVEX_EXCLUDES(playTableLock);
    int32_t FinishOpen(OpenTicket ticket, const PlaySession &session)
        KVEX_EXCLUDES(deliveryLock, playTableLock);
    // A reopen: BeginReopen gives Go with the view's record and a ticket
    // when the view still waits for a stream and may be opened;
    // FinishReopen installs a nonzero fresh stream if the view still waits
    // for one (false: not installed); EndReopen, once the stream is
    // installed or closed, lets a logout of the login return; Waiting says
    // whether the view is still there, without a stream, and may be opened.
    ReopenStart BeginReopen(int32_t playHandle, PlaySession *view, OpenTicket *ticket)
        KVEX_EXCLUDES(playTableLock);
    bool FinishReopen(int32_t playHandle, OpenTicket ticket, uint32_t fresh)
        KVEX_EXCLUDES(deliveryLock, playTableLock);
    void EndReopen(int32_t loginHandle) KVEX_EXCLUDES(playTableLock);
    bool Waiting(int32_t playHandle) KVEX_EXCLUDES(playTableLock);

    // Copies the table's route for a stream into the routes (or removes it).
    // Allocates nothing for a stream that has a route already, nor after
    // routes.reserve for the ones entering.
    void SyncRoute(uint32_t streamHandle) KVEX_REQUIRES(deliveryLock, playTableLock);
    // After a view entered the table on a stream (or moved onto it): its
    // route now, or left for the first delivery if a callback is under way.
    // A route that moved to this view from another on the same stream is
    // changed now, waiting for the callback under way.
    void PublishRoute(uint32_t streamHandle, bool moved) KVEX_EXCLUDES(deliveryLock, playTableLock);
    // A delivery that found no route: the table's, added to the routes.
    bool LookUpRoute(uint32_t streamHandle, StreamRoute *route)
        KVEX_REQUIRES(deliveryLock) KVEX_EXCLUDES(playTableLock);
    void EndOpen(OpenTicket ticket) KVEX_REQUIRES(playTableLock);
    OpenTicket NewTicket() KVEX_REQUIRES(playTableLock);

    Mutex deliveryLock;
    Mutex playTableLock KVEX_ACQUIRED_AFTER(deliveryLock);
    PlayTable playTable KVEX_GUARDED_BY(playTableLock);
    // The last play handle handed out; written under playTableLock.
    std::atomic<int32_t> playHandleCounter{0};
    std::set<OpenTicket> opens_ KVEX_GUARDED_BY(playTableLock);  // starts and reopens inside the library
    std::atomic<OpenTicket> startsBegun_{0};                      // written under playTableLock
    std::vector<int32_t> reopeningLogins_ KVEX_GUARDED_BY(playTableLock);
    StreamRouteTable routes_ KVEX_GUARDED_BY(deliveryLock);  // what deliveries read
    AfterDelivery after_ KVEX_GUARDED_BY(deliveryLock);
};

}  // namespace kvex

#endif
