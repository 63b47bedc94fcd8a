// What the operations answer in scripted mode.
#ifndef ONVIF_STANDIN_SCRIPT_H
#define ONVIF_STANDIN_SCRIPT_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "OnvifStandIn.h"

namespace onvifstandin {

class Script {
public:
    void reset();
    void setResult(int32_t op, int32_t value);
    void queueResults(int32_t op, const int32_t *values, int32_t count);
    // The next answer of op: a queued value, else the fixed one, else the
    // default (fresh handles for Login and StartRealPlay, 1 otherwise).
    // Waits first if the call is held (holdNext).
    int32_t nextResult(int32_t op);

    // The next call of op waits in nextResult until release(op) or reset().
    void holdNext(int32_t op);
    void release(int32_t op);

    // OnvifStandIn_ThrowNextCall: the next call of op throws (once).
    void throwNext(int32_t op);
    // Whether this call of op is the one to throw; clears the mark.
    bool takeThrow(int32_t op);

    void setSearchResult(const ONVIF_SDK_DeviceInfo *records, int32_t recordCount,
                         int32_t reportedCount);
    // Fills up to maxRecords records; returns the count to report, if scripted.
    std::optional<int32_t> applySearch(ONVIF_SDK_DeviceInfo *records, int32_t maxRecords);

    // Misbehaving opens (see OnvifStandIn_BreakNextOpen, _ReuseStreamHandles,
    // _SetLoginAway).
    void breakNextOpen(int32_t reason);
    std::optional<int32_t> takeBreakNextOpen();
    // OnvifStandIn_DeliverNextOpen: the delivery (data, length) to make once.
    void deliverNextOpen(uintptr_t data, uintptr_t length);
    std::optional<std::pair<uintptr_t, uintptr_t>> takeDeliverNextOpen();
    void reuseStreamHandles(bool on);
    void streamStopped(uint32_t stream);
    void setLoginAway(int32_t login, int32_t blockMs);
    // How long an open on this login blocks before it fails, if it is away.
    std::optional<int32_t> awayBlockMs(int32_t login);

    void setConfigBytes(const void *bytes, int32_t size);
    // Copies the scripted bytes into block; returns their length, if scripted.
    std::optional<int32_t> applyConfig(void *block, int32_t blockSize);

private:
    std::mutex mutex_;  // guards every member below
    std::map<int32_t, std::deque<int32_t>> queued_;
    std::map<int32_t, int32_t> fixed_;
    int32_t nextLogin_ = 0x1001;
    uint32_t nextStream_ = 0x5001;
    bool searchScripted_ = false;
    std::vector<ONVIF_SDK_DeviceInfo> searchRecords_;
    int32_t searchCount_ = 0;
    std::optional<std::vector<uint8_t>> configBytes_;
    std::optional<int32_t> breakNextOpen_;
    std::optional<std::pair<uintptr_t, uintptr_t>> deliverNextOpen_;
    bool reuseStreams_ = false;
    std::vector<uint32_t> stopped_;      // stopped stream handles, most recent last
    std::map<int32_t, int32_t> away_;    // login -> block time of its opens
    std::map<int32_t, bool> holdNext_;  // op -> its next call is to wait
    std::map<int32_t, bool> holding_;   // op -> a call of it is waiting
    std::map<int32_t, bool> throwNext_;  // op -> its next call is to throw
    std::condition_variable released_;  // signalled by release() and reset()
};

Script &script();

}  // namespace onvifstandin

#endif
