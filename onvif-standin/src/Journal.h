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
};

class Journal {
public:
    // Appends a call; returns its index for setResult.
    size_t record(int32_t op, std::initializer_list<uint64_t> args,
                  std::vector<std::vector<uint8_t>> blocks = {});
    void setResult(size_t index, int64_t result);
    void clear();

    int32_t count() const;
    bool get(int32_t index, OnvifStubCall *out) const;
    int32_t find(int32_t op, int32_t nth) const;
    int32_t countOf(int32_t op) const;
    int32_t block(int32_t index, int32_t block, void *buffer, int32_t bufferSize) const;

private:
    mutable std::mutex mutex_;  // guards entries_
    std::vector<JournalEntry> entries_;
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
