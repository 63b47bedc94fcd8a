#include "LiveViews.h"

#include <algorithm>

namespace kvex {

// deliveryLock for a change that moves a route: taken for the scope, or, on
// a thread that runs a callback of these views (and so holds it already),
// used as held. The analysis cannot follow that condition, so the scope
// declares the lock held and its two halves are not analysed.
class KVEX_SCOPED_CAPABILITY LiveViews::DeliveryHold {
public:
    explicit DeliveryHold(LiveViews &views) KVEX_ACQUIRE(views.deliveryLock)
        KVEX_NO_THREAD_SAFETY_ANALYSIS : views_(views), taken_(!views.InsideDelivery()) {
        if (taken_)
            views_.deliveryLock.lock();
    }
    ~DeliveryHold() KVEX_RELEASE() KVEX_NO_THREAD_SAFETY_ANALYSIS {
        if (taken_)
            views_.deliveryLock.unlock();
    }
    DeliveryHold(const DeliveryHold &) = delete;
    DeliveryHold &operator=(const DeliveryHold &) = delete;

private:
    LiveViews &views_;
    const bool taken_;
};

OpenTicket LiveViews::NewTicket() {
    const OpenTicket ticket = startsBegun_.load() + 1;
    opens_.insert(ticket);  // may throw: nothing counted
    startsBegun_.store(ticket);
    return ticket;
}

void LiveViews::EndOpen(OpenTicket ticket) { opens_.erase(ticket); }

OpenTicket LiveViews::BeginOpen() {
    Locker table(playTableLock);
    try {
        return NewTicket();
    } catch (...) {
        return 0;
    }
}

int32_t LiveViews::FinishOpen(OpenTicket ticket, const PlaySession &session) {
    int32_t next = 0;
    bool moved = false;
    {
        Locker table(playTableLock);
        EndOpen(ticket);
        if (session.streamHandle == 0)
            return 0;  // nothing stored, no play handle used up
        try {
            // Handed out and stored under the lock, so handles enter the
            // table in order; one still in use is never handed out again.
            // The ticket tells breaks reported before this start began
            // from breaks of this stream.
            next = playTable.nextFreeHandle(playHandleCounter.load());
            PlaySession entered = session;
            entered.openedBy = ticket;
            playTable.insert(next, entered);
            playHandleCounter.store(next);
        } catch (...) {
            return 0;  // out of memory: the table is as it was
        }
        moved = playTable.sessionsOn(session.streamHandle) > 1 &&
                playTable.findByStream(session.streamHandle)->playHandle == next;
    }
    PublishRoute(session.streamHandle, moved);
    return next;
}

void LiveViews::PublishRoute(uint32_t streamHandle, bool moved) {
    if (moved) {
        DeliveryHold hold(*this);
        Locker table(playTableLock);
        SyncRoute(streamHandle);  // the stream has a route: nothing allocated
        return;
    }
    if (!deliveryLock.tryLock())
        return;  // the first delivery for the stream adds it (LookUpRoute)
    {
        Locker table(playTableLock);
        try {
            routes_.reserve(routes_.size() + 1);
            SyncRoute(streamHandle);
        } catch (...) {
            // No memory now: the first delivery tries again.
        }
    }
    deliveryLock.unlock();
}

bool LiveViews::LookUpRoute(uint32_t streamHandle, StreamRoute *route) {
    Locker table(playTableLock);
    const StreamRoute *entered = playTable.findByStream(streamHandle);
    if (entered == nullptr)
        return false;
    *route = *entered;
    try {
        SyncRoute(streamHandle);
    } catch (...) {
        // No memory for the route: this delivery goes through all the same,
        // and the next one looks again.
    }
    return true;
}

int32_t LiveViews::AddWaiting(const PlaySession &session) {
    const bool inside = InsideDelivery();
    DeliveryHold hold(*this);
    Locker table(playTableLock);
    try {
        if (inside)
            after_.opens.reserve(after_.opens.size() + 1);
        const int32_t next = playTable.nextFreeHandle(playHandleCounter.load());
        PlaySession waiting = session;
        waiting.streamHandle = 0;  // receives nothing until a worker opens it
        playTable.insert(next, waiting);
        playHandleCounter.store(next);
        if (inside)
            after_.opens.push_back(ViewOnLogin{next, session.loginHandle});  // room reserved
        return next;
    } catch (...) {
        return 0;
    }
}

uint32_t LiveViews::Remove(int32_t playHandle) {
    DeliveryHold hold(*this);
    Locker table(playTableLock);
    PlaySession removed;
    if (!playTable.erase(playHandle, &removed))
        return 0;
    if (removed.streamHandle != 0)
        SyncRoute(removed.streamHandle);
    // A view waiting for its reopen may still hold its broken stream for
    // closing; it is this stop's now.
    const uint32_t toClose = removed.streamHandle != 0 ? removed.streamHandle : removed.brokenStream;
    if (toClose == 0 || !InsideDelivery())
        return toClose;
    try {
        after_.closes.push_back(toClose);
    } catch (...) {
        // No memory to leave it for later: the stream stays open in the
        // library until it shuts down. Never closed here, on a thread that
        // is inside a delivery.
    }
    return 0;
}

void LiveViews::MarkLoggedOut(int32_t loginHandle) {
    Locker table(playTableLock);
    playTable.markLoggedOut(loginHandle);
}

bool LiveViews::ReopenUnderWay(int32_t loginHandle) {
    Locker table(playTableLock);
    return std::find(reopeningLogins_.begin(), reopeningLogins_.end(), loginHandle) !=
           reopeningLogins_.end();
}

int32_t LiveViews::FindPlayHandle(uint32_t streamHandle) {
    Locker table(playTableLock);
    const StreamRoute *route = playTable.findByStream(streamHandle);
    return route != nullptr ? route->playHandle : 0;
}

void LiveViews::HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length,
                                 AfterDelivery *left) {
    if (!deliveryLock.tryLock()) {
        // Another delivery's callback is running (or this thread's own: a
        // delivery nested inside a callback reaches nobody). Wait for it
        // only if the stream is one that a view has.
        if (InsideDelivery())
            return;
        {
            Locker table(playTableLock);
            if (playTable.findByStream(streamHandle) == nullptr)
                return;
        }
        deliveryLock.lock();
    }
    // The route may go (a stop from inside): copied before the call.
    StreamRoute target;
    if (const StreamRouteTable::Entry *entry = routes_.find(streamHandle))
        target = entry->route;
    else if (!LookUpRoute(streamHandle, &target))
        target.callback = nullptr;  // a stream that no view has
    if (target.callback != nullptr) {
        t_deliveringFor = this;
        try {
            target.callback(target.playHandle, 0, data, length, target.userData);
        } catch (...) {
            // An application's exception ends here, not in the library.
        }
        t_deliveringFor = nullptr;
        if (!after_.empty()) {
            std::swap(after_.closes, left->closes);
            std::swap(after_.opens, left->opens);
        }
    }
    deliveryLock.unlock();
}

bool LiveViews::OpenUnderWaySince(OpenTicket begun) {
    Locker table(playTableLock);
    return !opens_.empty() && *opens_.begin() <= begun;
}

void LiveViews::DetachStream(uint32_t streamHandle, OpenTicket begun,
                             std::vector<ViewOnLogin> *detached) {
    DeliveryHold hold(*this);
    Locker table(playTableLock);
    // Room for every view first, so that nothing changes if it fails.
    detached->reserve(detached->size() + playTable.size());
    std::vector<int32_t> views;
    views.reserve(playTable.size());
    playTable.detachStream(streamHandle, begun, &views);
    // The route goes, or passes to a view whose open came later and keeps
    // the stream; one that has no route yet gets it from its first
    // delivery (LookUpRoute). Nothing allocated.
    if (const StreamRoute *kept = playTable.findByStream(streamHandle)) {
        if (StreamRouteTable::Entry *entry = routes_.find(streamHandle))
            entry->route = *kept;
    } else {
        routes_.erase(streamHandle);
    }
    for (int32_t view : views)
        detached->push_back(ViewOnLogin{view, playTable.find(view)->loginHandle});
}

uint32_t LiveViews::TakeBrokenStream(int32_t playHandle) {
    Locker table(playTableLock);
    return playTable.takeBrokenStream(playHandle);
}

LiveViews::ReopenStart LiveViews::BeginReopen(int32_t playHandle, PlaySession *view,
                                              OpenTicket *ticket) {
    Locker table(playTableLock);
    const PlaySession *session = playTable.find(playHandle);
    // Stopped meanwhile, on a stream again, or its login logged out.
    if (session == nullptr || session->streamHandle != 0 || !session->reopenable)
        return ReopenStart::Gone;
    try {
        reopeningLogins_.push_back(session->loginHandle);  // a logout waits for it
    } catch (...) {
        return ReopenStart::NoMemory;
    }
    try {
        *ticket = NewTicket();
    } catch (...) {
        reopeningLogins_.pop_back();
        return ReopenStart::NoMemory;
    }
    *view = *session;
    return ReopenStart::Go;
}

bool LiveViews::FinishReopen(int32_t playHandle, OpenTicket ticket, uint32_t fresh) {
    bool moved = false;
    {
        Locker table(playTableLock);
        EndOpen(ticket);
        const PlaySession *session = playTable.find(playHandle);
        if (fresh == 0 || session == nullptr || session->streamHandle != 0 ||
            !session->reopenable)
            return false;
        try {
            if (!playTable.setStream(playHandle, fresh, ticket))
                return false;
        } catch (...) {
            return false;  // out of memory: closed by the caller, retried
        }
        moved = playTable.sessionsOn(fresh) > 1 &&
                playTable.findByStream(fresh)->playHandle == playHandle;
    }
    PublishRoute(fresh, moved);
    return true;
}

void LiveViews::EndReopen(int32_t loginHandle) {
    Locker table(playTableLock);
    const auto at = std::find(reopeningLogins_.begin(), reopeningLogins_.end(), loginHandle);
    if (at != reopeningLogins_.end())
        reopeningLogins_.erase(at);
}

bool LiveViews::Waiting(int32_t playHandle) {
    Locker table(playTableLock);
    const PlaySession *session = playTable.find(playHandle);
    return session != nullptr && session->streamHandle == 0 && session->reopenable;
}

void LiveViews::SyncRoute(uint32_t streamHandle) {
    const StreamRoute *route = playTable.findByStream(streamHandle);
    if (route == nullptr) {
        routes_.erase(streamHandle);
        return;
    }
    StreamRouteTable::Entry &entry = routes_.obtain(streamHandle);
    entry.sessions = 1;
    entry.route = *route;
}

}  // namespace kvex
