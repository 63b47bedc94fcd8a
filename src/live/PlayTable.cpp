#include "PlayTable.h"

namespace kvex {

namespace {
StreamRoute routeTo(int32_t playHandle, const PlaySession &session) {
    StreamRoute route;
    route.playHandle = playHandle;
    route.callback = session.callback;
    route.userData = session.userData;
    return route;
}
}  // namespace

void PlayTable::insert(int32_t playHandle, const PlaySession &session) {
    auto placed = sessions_.emplace(playHandle, session);
    if (!placed.second)
        return;
    try {
        indexAdd(playHandle, placed.first->second);
    } catch (...) {
        sessions_.erase(placed.first);
        throw;
    }
}

bool PlayTable::erase(int32_t playHandle, PlaySession *removed) {
    auto it = sessions_.find(playHandle);
    if (it == sessions_.end())
        return false;
    if (removed != nullptr)
        *removed = it->second;
    const uint32_t streamHandle = it->second.streamHandle;
    sessions_.erase(it);
    indexRemove(playHandle, streamHandle);
    return true;
}

const PlaySession *PlayTable::find(int32_t playHandle) const {
    auto it = sessions_.find(playHandle);
    return it == sessions_.end() ? nullptr : &it->second;
}

bool PlayTable::setStream(int32_t playHandle, uint32_t streamHandle, uint64_t openedBy) {
    auto it = sessions_.find(playHandle);
    if (it == sessions_.end() || streamHandle == 0)
        return false;
    if (it->second.streamHandle == streamHandle) {
        it->second.openedBy = openedBy;
        return true;
    }
    const uint32_t previous = it->second.streamHandle;
    it->second.streamHandle = streamHandle;
    try {
        indexAdd(playHandle, it->second);
    } catch (...) {
        it->second.streamHandle = previous;
        throw;
    }
    indexRemove(playHandle, previous);
    it->second.openedBy = openedBy;
    return true;
}

void PlayTable::detachStream(uint32_t streamHandle, uint64_t openedUpTo,
                             std::vector<int32_t> *detached) {
    const StreamRouteTable::Entry *indexed = byStream_.find(streamHandle);
    if (indexed == nullptr)
        return;
    // Room first, so that nothing changes if the allocation fails.
    detached->reserve(detached->size() + indexed->sessions);
    const size_t first = detached->size();
    bool kept = false;
    for (const auto &entry : sessions_) {
        if (entry.second.streamHandle != streamHandle)
            continue;
        if (entry.second.openedBy > openedUpTo)
            kept = true;
        else
            detached->push_back(entry.first);
    }
    for (size_t i = first; i < detached->size(); ++i) {
        const int32_t playHandle = (*detached)[i];
        PlaySession &session = sessions_.find(playHandle)->second;
        session.brokenStream = (i == first && !kept) ? streamHandle : 0;
        session.streamHandle = 0;
        indexRemove(playHandle, streamHandle);
    }
}

uint32_t PlayTable::takeBrokenStream(int32_t playHandle) {
    auto it = sessions_.find(playHandle);
    if (it == sessions_.end())
        return 0;
    const uint32_t broken = it->second.brokenStream;
    it->second.brokenStream = 0;
    return broken;
}

void PlayTable::markLoggedOut(int32_t loginHandle) {
    for (auto &entry : sessions_) {
        if (entry.second.loginHandle == loginHandle)
            entry.second.reopenable = false;
    }
}

int32_t PlayTable::nextFreeHandle(int32_t last) const {
    constexpr uint32_t kLargest = 0x7FFFFFFF;
    uint32_t candidate = static_cast<uint32_t>(last);
    for (;;) {
        candidate = (candidate == 0 || candidate >= kLargest) ? 1 : candidate + 1;
        if (sessions_.find(static_cast<int32_t>(candidate)) == sessions_.end())
            return static_cast<int32_t>(candidate);
    }
}

void PlayTable::indexAdd(int32_t playHandle, const PlaySession &session) {
    if (session.streamHandle == 0)
        return;  // names no stream: such a session never receives data
    StreamRouteTable::Entry &entry = byStream_.obtain(session.streamHandle);
    if (entry.sessions == 0 || playHandle < entry.route.playHandle)
        entry.route = routeTo(playHandle, session);
    ++entry.sessions;
}

// The session playHandle no longer has streamHandle (it was erased, or is
// being moved to another stream).
void PlayTable::indexRemove(int32_t playHandle, uint32_t streamHandle) {
    StreamRouteTable::Entry *entry = byStream_.find(streamHandle);
    if (entry == nullptr)
        return;
    if (--entry->sessions == 0) {
        byStream_.erase(streamHandle);
        return;
    }
    if (entry->route.playHandle != playHandle)
        return;
    // Two sessions shared the stream and the first one goes: the next one by
    // play handle takes over. Only sessions above playHandle can have it.
    for (auto it = sessions_.upper_bound(playHandle); it != sessions_.end(); ++it) {
        if (it->second.streamHandle == streamHandle) {
            entry->route = routeTo(it->first, it->second);
            return;
        }
    }
}

}  // namespace kvex
