#include "StreamRouteTable.h"

namespace kvex {

namespace {
constexpr size_t kInitialSlots = 16;

}  // namespace

StreamRouteTable::Entry &StreamRouteTable::obtain(uint32_t streamHandle) {
    if (Entry *found = find(streamHandle))
        return *found;
    if (2 * (used_ + 1) > slots_.size())
        grow();
    const size_t mask = slots_.size() - 1;
    size_t i = home(streamHandle);
    while (slots_[i].streamHandle != 0)
        i = (i + 1) & mask;
    slots_[i] = Entry{};
    slots_[i].streamHandle = streamHandle;
    ++used_;
    return slots_[i];
}

void StreamRouteTable::erase(uint32_t streamHandle) {
    Entry *found = find(streamHandle);
    if (found == nullptr)
        return;
    const size_t mask = slots_.size() - 1;
    size_t hole = static_cast<size_t>(found - slots_.data());
    // Backward-shift deletion: pull later members of the probe run into the
    // hole so that no lookup stops early at it.
    for (size_t i = (hole + 1) & mask; slots_[i].streamHandle != 0; i = (i + 1) & mask) {
        const size_t want = home(slots_[i].streamHandle);
        // The entry at i may move to the hole if its home is not in (hole, i].
        const bool between = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
        if (!between) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Entry{};
    --used_;
}

void StreamRouteTable::grow() { rehash(slots_.empty() ? kInitialSlots : 2 * slots_.size()); }

void StreamRouteTable::reserve(size_t count) {
    size_t slots = slots_.empty() ? kInitialSlots : slots_.size();
    while (2 * count > slots)
        slots *= 2;
    if (slots != slots_.size())
        rehash(slots);
}

void StreamRouteTable::rehash(size_t slots) {
    std::vector<Entry> fresh(slots, Entry{});  // may throw: nothing changed yet
    std::vector<Entry> old;
    old.swap(slots_);
    slots_.swap(fresh);
    shift_ = 32;
    for (size_t n = slots_.size(); n > 1; n >>= 1)
        --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Entry &entry : old) {
        if (entry.streamHandle == 0)
            continue;
        size_t i = home(entry.streamHandle);
        while (slots_[i].streamHandle != 0)
            i = (i + 1) & mask;
        slots_[i] = entry;
    }
}

}  // namespace kvex
