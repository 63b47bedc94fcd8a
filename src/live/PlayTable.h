// The open live views: play handle -> session, ascending by play handle, with
// a second index from stream handle to the session that receives that
// stream's data (the one with the smallest play handle, should two sessions
// share a stream handle).
//
// Not thread-safe by itself: LiveViews keeps it under playTableLock. Lookups allocate
// nothing; insert and setStream may allocate.
#ifndef KVEX_LIVE_PLAY_TABLE_H
#define KVEX_LIVE_PLAY_TABLE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "PlaySession.h"
#include "StreamRouteTable.h"

namespace kvex {

class PlayTable {
public:
    // Stores a session under a play handle that is not in the table yet.
    // The session's stream handle must not be 0. May throw std::bad_alloc,
    // leaving the table as it was.
    void insert(int32_t playHandle, const PlaySession &session);
    // Removes the session; returns false (and leaves *removed alone) if
    // there is none.
    bool erase(int32_t playHandle, PlaySession *removed);
    // The session with that play handle, or null.
    const PlaySession *find(int32_t playHandle) const;
    // Where the data of a stream goes (the session with that stream handle
    // and the smallest play handle), or null. Cost independent of the number
    // of sessions; inline, as it is on the path of every delivery.
    const StreamRoute *findByStream(uint32_t streamHandle) const {
        const StreamRouteTable::Entry *entry = byStream_.find(streamHandle);
        return entry == nullptr ? nullptr : &entry->route;
    }
    // How many sessions have this stream handle.
    uint32_t sessionsOn(uint32_t streamHandle) const {
        const StreamRouteTable::Entry *entry = byStream_.find(streamHandle);
        return entry == nullptr ? 0 : entry->sessions;
    }
    // Moves a session onto another (nonzero) stream handle, opened by the
    // open numbered openedBy; false if there is no such session.
    bool setStream(int32_t playHandle, uint32_t streamHandle, uint64_t openedBy);
    // Every session on this (nonzero) stream handle whose stream was opened
    // by an open numbered at most openedUpTo loses it (its stream handle
    // becomes 0: it receives nothing until setStream); their play handles
    // are appended to *detached in ascending order. A session whose open
    // came later keeps the handle (a library that hands out a closed
    // stream's handle again gave it the same one), and then none of the
    // detached has it to close; else the first of them keeps it as its
    // brokenStream, to be closed once.
    void detachStream(uint32_t streamHandle, uint64_t openedUpTo, std::vector<int32_t> *detached);
    // Takes a session's brokenStream (0 if none is left to close).
    uint32_t takeBrokenStream(int32_t playHandle);
    // Marks every session opened on this login as not to be reopened.
    void markLoggedOut(int32_t loginHandle);
    // The play handle to hand out after `last`: the next one up that no
    // session has, from 1 again after the largest (never 0 or negative).
    int32_t nextFreeHandle(int32_t last) const;

    size_t size() const { return sessions_.size(); }
    // How many distinct stream handles the sessions have.
    size_t streams() const { return byStream_.size(); }
    bool empty() const { return sessions_.empty(); }

private:
    using Sessions = std::map<int32_t, PlaySession>;

    void indexAdd(int32_t playHandle, const PlaySession &session);
    void indexRemove(int32_t playHandle, uint32_t streamHandle);

    Sessions sessions_;
    StreamRouteTable byStream_;  // stream handle -> first session with it
};

}  // namespace kvex

#endif
