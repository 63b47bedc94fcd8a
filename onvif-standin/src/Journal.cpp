#include "Journal.h"

#include "CallOrder.h"

#include <algorithm>
#include <cstring>

namespace onvifstub {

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

size_t Journal::record(int32_t op, std::initializer_list<uint64_t> args,
                       std::vector<std::vector<uint8_t>> blocks) {
    JournalEntry entry;
    entry.call.op = op;
    entry.call.argCount = static_cast<int32_t>(std::min<size_t>(args.size(), ONVIF_STUB_MAX_ARGS));
    std::copy_n(args.begin(), entry.call.argCount, entry.call.args);
    entry.call.blockCount = static_cast<int32_t>(blocks.size());
    entry.blocks = std::move(blocks);
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry.enteredAt = ++clock_;
        entries_.push_back(std::move(entry));
        index = entries_.size() - 1;
    }
    runCallHook(op);
    return index;
}

void Journal::setResult(size_t index, int64_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < entries_.size()) {
        entries_[index].call.result = result;
        entries_[index].answeredAt = ++clock_;
    }
}

void Journal::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    clock_ = 0;
}

int32_t Journal::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(entries_.size());
}

bool Journal::get(int32_t index, OnvifStubCall *out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (out == nullptr || index < 0 || static_cast<size_t>(index) >= entries_.size())
        return false;
    *out = entries_[index].call;
    return true;
}

int32_t Journal::find(int32_t op, int32_t nth) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].call.op == op && nth-- == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Journal::countOf(int32_t op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(),
                                              [op](const JournalEntry &e) { return e.call.op == op; }));
}

int32_t Journal::block(int32_t index, int32_t block, void *buffer, int32_t bufferSize) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        return -1;
    const JournalEntry &entry = entries_[index];
    if (block < 0 || static_cast<size_t>(block) >= entry.blocks.size())
        return -1;
    const std::vector<uint8_t> &bytes = entry.blocks[block];
    if (buffer != nullptr && bufferSize > 0)
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), bufferSize));
    return static_cast<int32_t>(bytes.size());
}

bool Journal::returnedBefore(int32_t index, int32_t later) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto known = [this](int32_t i) {
        return i >= 0 && static_cast<size_t>(i) < entries_.size();
    };
    if (!known(index) || !known(later))
        return false;
    const JournalEntry &first = entries_[static_cast<size_t>(index)];
    return first.answeredAt != 0 && first.answeredAt < entries_[static_cast<size_t>(later)].enteredAt;
}

}  // namespace onvifstub
