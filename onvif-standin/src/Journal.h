// The record of every operation call the stand-in received, with copies of
// the blocks passed by address as they were when the call came in.
#ifndef ONVIF_STUB_JOURNAL_H
#define ONVIF_STUB_JOURNAL_H

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <mutex>
#include <vector>

#include "OnvifStandIn.h"

namespace onvifstub {

struct JournalEntry {
    OnvifStubCall call{};
    std::vector<std::vector<uint8_t>> blocks;
    // Ticks of the journal's clock, which advances by one at every call's
    // entry and at every answer: when the call came in, and when its answer
    // was entered (0 while it has none: it is still running).
    uint64_t enteredAt = 0;
    uint64_t answeredAt = 0;
};

class Journal {
public:
    // Appends a call, then runs the op's hook (CallOrder.h) with no lock
    // held; returns the call's index for setResult.
    size_t record(int32_t op, std::initializer_list<uint64_t> args,
                  std::vector<std::vector<uint8_t>> blocks = {});
    // Enters the call's answer; from then on the call counts as returned
    // (what an operation does after it is bookkeeping of the stand-in's own).
    void setResult(size_t index, int64_t result);
    void clear();

    int32_t count() const;
    bool get(int32_t index, OnvifStubCall *out) const;
    int32_t find(int32_t op, int32_t nth) const;
    int32_t countOf(int32_t op) const;
    int32_t block(int32_t index, int32_t block, void *buffer, int32_t bufferSize) const;
    // Whether call `index` had returned before call `later` came in.
    bool returnedBefore(int32_t index, int32_t later) const;

private:
    mutable std::mutex mutex_;  // guards entries_ and clock_
    std::vector<JournalEntry> entries_;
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

}  // namespace onvifstub

#endif
