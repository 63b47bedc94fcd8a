#include "Script.h"

#include <algorithm>
#include <cstring>

namespace onvifstandin {

Script &script() {
    static Script instance;
    return instance;
}

void Script::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
    fixed_.clear();
    nextLogin_ = 0x1001;
    nextStream_ = 0x5001;
    searchScripted_ = false;
    searchRecords_.clear();
    searchCount_ = 0;
    configBytes_.reset();
    breakNextOpen_.reset();
    deliverNextOpen_.reset();
    reuseStreams_ = false;
    stopped_.clear();
    away_.clear();
    holdNext_.clear();
    holding_.clear();
    throwNext_.clear();
    released_.notify_all();
}

void Script::throwNext(int32_t op) {
    std::lock_guard<std::mutex> lock(mutex_);
    throwNext_[op] = true;
}

bool Script::takeThrow(int32_t op) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = throwNext_.find(op);
    if (it == throwNext_.end() || !it->second)
        return false;
    throwNext_.erase(it);
    return true;
}

void Script::holdNext(int32_t op) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_[op] = true;
}

void Script::release(int32_t op) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdNext_[op] = false;
    holding_[op] = false;
    released_.notify_all();
}

void Script::setResult(int32_t op, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    fixed_[op] = value;
}

void Script::queueResults(int32_t op, const int32_t *values, int32_t count) {
    if (values == nullptr || count <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<int32_t> &queue = queued_[op];
    queue.insert(queue.end(), values, values + count);
}

int32_t Script::nextResult(int32_t op) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (auto hold = holdNext_.find(op); hold != holdNext_.end() && hold->second) {
        hold->second = false;
        holding_[op] = true;
        released_.wait(lock, [this, op] { return !holding_[op]; });
    }
    auto queued = queued_.find(op);
    if (queued != queued_.end() && !queued->second.empty()) {
        const int32_t value = queued->second.front();
        queued->second.pop_front();
        return value;
    }
    auto fixed = fixed_.find(op);
    if (fixed != fixed_.end())
        return fixed->second;
    if (op == ONVIF_STANDIN_OP_LOGIN)
        return nextLogin_++;
    if (op == ONVIF_STANDIN_OP_START_REAL_PLAY) {
        if (reuseStreams_ && !stopped_.empty()) {
            const uint32_t again = stopped_.back();
            stopped_.pop_back();
            return static_cast<int32_t>(again);
        }
        return static_cast<int32_t>(nextStream_++);
    }
    return 1;
}

void Script::breakNextOpen(int32_t reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    breakNextOpen_ = reason;
}

std::optional<int32_t> Script::takeBreakNextOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<int32_t> reason;
    reason.swap(breakNextOpen_);
    return reason;
}

void Script::deliverNextOpen(uintptr_t data, uintptr_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    deliverNextOpen_ = std::make_pair(data, length);
}

std::optional<std::pair<uintptr_t, uintptr_t>> Script::takeDeliverNextOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<std::pair<uintptr_t, uintptr_t>> delivery;
    delivery.swap(deliverNextOpen_);
    return delivery;
}

void Script::reuseStreamHandles(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    reuseStreams_ = on;
}

void Script::streamStopped(uint32_t stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream != 0 && std::find(stopped_.begin(), stopped_.end(), stream) == stopped_.end())
        stopped_.push_back(stream);
}

void Script::setLoginAway(int32_t login, int32_t blockMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blockMs < 0)
        away_.erase(login);
    else
        away_[login] = blockMs;
}

std::optional<int32_t> Script::awayBlockMs(int32_t login) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = away_.find(login);
    if (it == away_.end())
        return std::nullopt;
    return it->second;
}

void Script::setSearchResult(const ONVIF_SDK_DeviceInfo *records, int32_t recordCount,
                             int32_t reportedCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    searchScripted_ = true;
    searchRecords_.clear();
    if (records != nullptr && recordCount > 0)
        searchRecords_.assign(records, records + recordCount);
    searchCount_ = reportedCount;
}

std::optional<int32_t> Script::applySearch(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!searchScripted_)
        return std::nullopt;
    if (records != nullptr && maxRecords > 0) {
        const size_t n = std::min<size_t>(searchRecords_.size(), static_cast<size_t>(maxRecords));
        std::copy_n(searchRecords_.begin(), n, records);
    }
    return searchCount_;
}

void Script::setConfigBytes(const void *bytes, int32_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes == nullptr || size < 0) {
        configBytes_.reset();
        return;
    }
    const auto *begin = static_cast<const uint8_t *>(bytes);
    configBytes_ = std::vector<uint8_t>(begin, begin + size);
}

std::optional<int32_t> Script::applyConfig(void *block, int32_t blockSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!configBytes_)
        return std::nullopt;
    const size_t n = std::min<size_t>(configBytes_->size(),
                                      blockSize > 0 ? static_cast<size_t>(blockSize) : 0);
    if (block != nullptr && n > 0)
        std::memcpy(block, configBytes_->data(), n);
    return static_cast<int32_t>(n);
}

}  // namespace onvifstandin
