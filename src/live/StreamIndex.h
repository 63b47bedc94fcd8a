// Stream handle -> the play handle and session that receive that stream's
// data: an open-addressing hash table (linear probing, power-of-two size,
// at most half full), so that a lookup costs one hash and usually one probe
// whatever the number of open views, and allocates nothing.
//
// Stream handle 0 marks an empty slot; it is never a key (the ONVIF client
// library's 0 means that no stream was opened). Not thread-safe by itself:
// it lives inside PlayTable, under playTableLock.
#ifndef KVEX_LIVE_STREAM_INDEX_H
#define KVEX_LIVE_STREAM_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PlaySession.h"

namespace kvex {

class StreamIndex {
public:
    struct Entry {
        uint32_t streamHandle = 0;              // 0: empty slot
        uint32_t sessions = 0;                  // sessions in the table with this stream
        int32_t playHandle = 0;                 // smallest play handle among them
        const PlaySession *session = nullptr;   // that session (owned by the play table)
    };

    // The entry for a stream handle, or null. Allocates nothing.
    const Entry *find(uint32_t streamHandle) const;
    Entry *find(uint32_t streamHandle);
    // The entry for a nonzero stream handle, made (with zero sessions) if
    // there is none. May allocate; invalidates earlier Entry pointers.
    Entry &obtain(uint32_t streamHandle);
    // Removes the entry for a stream handle, if there is one.
    void erase(uint32_t streamHandle);

    size_t size() const { return used_; }

private:
    size_t home(uint32_t streamHandle) const;
    void grow();

    std::vector<Entry> slots_;  // size 0 or a power of two, 2^(32 - shift_)
    unsigned shift_ = 32;
    size_t used_ = 0;
};

}  // namespace kvex

#endif
