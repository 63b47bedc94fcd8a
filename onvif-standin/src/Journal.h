// The record of the operation calls the stand-in received, with copies of
// the blocks passed by address as they were when the call came in. It keeps
// the newest ONVIF_STANDIN_JOURNAL_CAPACITY calls (and at most
// ONVIF_STANDIN_JOURNAL_BLOCK_BYTES of their copies): older ones are dropped,
// oldest first, so that a caller in a tight loop cannot exhaust the memory.
#ifndef ONVIF_STANDIN_JOURNAL_H
#define ONVIF_STANDIN_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <type_traits>
#include <map>
#include <mutex>
#include <vector>

#include "OnvifStandIn.h"

namespace onvifstandin {

struct JournalEntry {
    OnvifStandInCall call{};
    std::vector<std::vector<uint8_t>> blocks;
    // Ticks of the journal's clock, which advances by one at every call's
    // entry and at every answer: when the call came in, and when its answer
    // was entered (0 while it has none: it is still running).
    uint64_t enteredAt = 0;
    uint64_t answeredAt = 0;
};

// Indices count every call since the last clear(), dropped ones included: a
// call keeps its index for good, and a dropped call reads as unknown (get,
// block and returnedBefore fail for it). count() and countOf() count dropped
// calls too; find() gives -1 for the nth call of an op once it is dropped.
class Journal {
public:
    // Appends a call (dropping the oldest ones past the caps), then runs the
    // op's hook (CallOrder.h) with no lock held; returns the call's index for
    // setResult.
    size_t record(int32_t op, std::initializer_list<uint64_t> args,
                  std::vector<std::vector<uint8_t>> blocks = {});
    // Enters the call's answer; from then on the call counts as returned
    // (what an operation does after it is bookkeeping of the stand-in's own).
    // Nothing for a dropped call.
    void setResult(size_t index, int64_t result);
    void clear();

    int32_t count() const;
    // Calls dropped since the last clear().
    int32_t dropped() const;
    bool get(int32_t index, OnvifStandInCall *out) const;
    int32_t find(int32_t op, int32_t nth) const;
    int32_t countOf(int32_t op) const;
    int32_t block(int32_t index, int32_t block, void *buffer, int32_t bufferSize) const;
    // Whether call `index` had returned before call `later` came in.
    bool returnedBefore(int32_t index, int32_t later) const;

private:
    // The kept entry of call `index`, or null (dropped, or no such call).
    // Expects mutex_ held.
    const JournalEntry *kept(int32_t index) const;
    // Drops the oldest entries while a cap is passed. Expects mutex_ held.
    void trim();

    mutable std::mutex mutex_;  // guards every member below
    std::deque<JournalEntry> entries_;  // the kept calls, oldest first
    size_t first_ = 0;                  // index of entries_.front(): calls dropped
    size_t blockBytes_ = 0;             // bytes of the kept entries' block copies
    std::map<int32_t, int32_t> droppedOf_;  // op -> its calls dropped
    uint64_t clock_ = 0;  // ticks handed out so far
};

Journal &journal();

// A copy of size bytes at address, or an empty block for a null address.
std::vector<uint8_t> copyBlock(const void *address, size_t size);

template <typename T>
uint64_t asArg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint64_t>(static_cast<int64_t>(value));
}

}  // namespace onvifstandin

#endif
