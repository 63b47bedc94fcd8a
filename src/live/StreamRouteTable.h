// Stream handle -> where that stream's data goes: an open-addressing hash table (linear probing, power-of-two size,
// at most half full), so that a lookup costs one hash and usually one probe
// whatever the number of open views, and allocates nothing.
//
// Stream handle 0 marks an empty slot; it is never a key (the ONVIF client
// library's 0 means that no stream was opened). Not thread-safe by itself:
// its owner guards it.
#ifndef KVEX_LIVE_STREAM_ROUTE_TABLE_H
#define KVEX_LIVE_STREAM_ROUTE_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PlaySession.h"

namespace kvex {

// Where a stream's data goes: the play handle of the receiving view and the
// application's callback and user value, copied from its session (they never
// change while it is open) so that a delivery reads one slot and no more.
struct StreamRoute {
    int32_t playHandle = 0;
    KvexStreamDataCallback callback = nullptr;  // may be null: data is dropped
    uintptr_t userData = 0;
};

class StreamRouteTable {
public:
    struct Entry {
        uint32_t streamHandle = 0;  // 0: empty slot
        uint32_t sessions = 0;      // sessions in the table with this stream
        StreamRoute route;          // the one among them with the smallest play handle
    };

    // The entry for a stream handle, or null. Allocates nothing; inline, as
    // it is on the path of every delivery.
    const Entry *find(uint32_t streamHandle) const {
        if (streamHandle == 0 || slots_.empty())
            return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = home(streamHandle);; i = (i + 1) & mask) {
            const Entry &slot = slots_[i];
            if (slot.streamHandle == streamHandle)
                return &slot;
            if (slot.streamHandle == 0)
                return nullptr;  // never full, so every probe ends
        }
    }
    Entry *find(uint32_t streamHandle) {
        return const_cast<Entry *>(static_cast<const StreamRouteTable *>(this)->find(streamHandle));
    }
    // The entry for a nonzero stream handle, made (with zero sessions) if
    // there is none. May allocate; invalidates earlier Entry pointers.
    Entry &obtain(uint32_t streamHandle);
    // Removes the entry for a stream handle, if there is one.
    void erase(uint32_t streamHandle);
    // Room for `count` entries in all: until then obtain allocates nothing.
    // May throw std::bad_alloc, leaving the index as it was.
    void reserve(size_t count);

    size_t size() const { return used_; }

private:
    // Fibonacci hashing (the top bits of the handle times 2^32 / golden
    // ratio): handles that differ in any bits, consecutive ones included,
    // spread out.
    size_t home(uint32_t streamHandle) const {
        return static_cast<size_t>((streamHandle * 0x9E3779B9u) >> shift_);
    }
    void grow();
    void rehash(size_t slots);

    std::vector<Entry> slots_;  // size 0 or a power of two, 2^(32 - shift_)
    unsigned shift_ = 32;
    size_t used_ = 0;
};

}  // namespace kvex

#endif
