#include "Journal.h"

#include "CallOrder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace onvifstandin {

Journal &journal() {
    static Journal *instance = new Journal;  // never destroyed: operations may run at exit
    return *instance;
}

std::vector<uint8_t> copyBlock(const void *address, size_t size) {
    if (address == nullptr)
        return {};
    const auto *bytes = static_cast<const uint8_t *>(address);
    return std::vector<uint8_t>(bytes, bytes + size);
}

namespace {
size_t blockBytesOf(const JournalEntry &entry) {
    size_t bytes = 0;
    for (const std::vector<uint8_t> &block : entry.blocks)
        bytes += block.size();
    return bytes;
}

int32_t clamped(size_t value) {
    return static_cast<int32_t>(std::min<size_t>(value, INT32_MAX));
}
}  // namespace

size_t Journal::record(int32_t op, std::initializer_list<uint64_t> args,
                       std::vector<std::vector<uint8_t>> blocks) {
    JournalEntry entry;
    entry.call.op = op;
    entry.call.argCount = static_cast<int32_t>(std::min<size_t>(args.size(), ONVIF_STANDIN_MAX_ARGS));
    std::copy_n(args.begin(), entry.call.argCount, entry.call.args);
    entry.call.blockCount = static_cast<int32_t>(blocks.size());
    entry.blocks = std::move(blocks);
    const size_t bytes = blockBytesOf(entry);
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry.enteredAt = ++clock_;
        entries_.push_back(std::move(entry));
        blockBytes_ += bytes;
        index = first_ + entries_.size() - 1;
        trim();
    }
    runCallHook(op);
    return index;
}

void Journal::trim() {
    // The newest entry always stays: one call's copies are far below the
    // byte cap.
    while (entries_.size() > 1 && (entries_.size() > ONVIF_STANDIN_JOURNAL_CAPACITY ||
                                   blockBytes_ > ONVIF_STANDIN_JOURNAL_BLOCK_BYTES)) {
        const JournalEntry &oldest = entries_.front();
        blockBytes_ -= blockBytesOf(oldest);
        ++droppedOf_[oldest.call.op];
        entries_.pop_front();
        ++first_;
    }
}

const JournalEntry *Journal::kept(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) < first_)
        return nullptr;
    const size_t position = static_cast<size_t>(index) - first_;
    return position < entries_.size() ? &entries_[position] : nullptr;
}

void Journal::setResult(size_t index, int64_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= first_ && index - first_ < entries_.size()) {
        JournalEntry &entry = entries_[index - first_];
        entry.call.result = result;
        entry.answeredAt = ++clock_;
    }
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    first_ = 0;
    blockBytes_ = 0;
    droppedOf_.clear();
    clock_ = 0;
}

int32_t Journal::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clamped(first_ + entries_.size());
}

int32_t Journal::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clamped(first_);
}

bool Journal::get(int32_t index, OnvifStandInCall *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const JournalEntry *entry = kept(index);
    if (out == nullptr || entry == nullptr)
        return false;
    *out = entry->call;
    return true;
}

int32_t Journal::find(int32_t op, int32_t nth) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto gone = droppedOf_.find(op);
    if (gone != droppedOf_.end())
        nth -= gone->second;  // the first calls of op are no longer kept
    if (nth < 0)
        return -1;
    size_t position = 0;
    for (const JournalEntry &entry : entries_) {
        if (entry.call.op == op && nth-- == 0)
            return clamped(first_ + position);
        ++position;
    }
    return -1;
}

int32_t Journal::countOf(int32_t op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto gone = droppedOf_.find(op);
    const size_t keptCount = static_cast<size_t>(std::count_if(
        entries_.begin(), entries_.end(), [op](const JournalEntry &e) { return e.call.op == op; }));
    return clamped(keptCount + (gone != droppedOf_.end() ? static_cast<size_t>(gone->second) : 0));
}

int32_t Journal::block(int32_t index, int32_t block, void *buffer, int32_t bufferSize) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const JournalEntry *entry = kept(index);
    if (entry == nullptr || block < 0 || static_cast<size_t>(block) >= entry->blocks.size())
        return -1;
    const std::vector<uint8_t> &bytes = entry->blocks[static_cast<size_t>(block)];
    if (buffer != nullptr && bufferSize > 0)
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(bufferSize)));
    return static_cast<int32_t>(bytes.size());
}

bool Journal::returnedBefore(int32_t index, int32_t later) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const JournalEntry *first = kept(index);
    const JournalEntry *second = kept(later);
    if (first == nullptr || second == nullptr)
        return false;
    return first->answeredAt != 0 && first->answeredAt < second->enteredAt;
}

}  // namespace onvifstandin
