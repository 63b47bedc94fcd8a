// Reading the stand-in's call journal: what the adapter asked the ONVIF
// client library, in call order. The journal may grow while a query reads it
// (the adapter's threads calling the library): each query reads what is
// there when it runs.
#ifndef KVEX_TESTS_JOURNAL_H
#define KVEX_TESTS_JOURNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "OnvifStandIn.h"

namespace kvextest {

// A journal argument as the 32-bit signed value it was passed as.
inline int32_t asInt32(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }

// The little-endian 32-bit value at a byte offset of a block copy.
inline int32_t int32At(const void *bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t *>(bytes) + offset, sizeof value);
    return value;
}
inline int32_t int32At(const std::vector<uint8_t> &bytes, size_t offset) {
    return int32At(bytes.data(), offset);
}

// The calls of one operation that the journal keeps, oldest first: one walk
// over the journal (a search per call would cost the square of its length).
inline std::vector<OnvifStandInCall> callsOf(int32_t op) {
    std::vector<OnvifStandInCall> calls;
    const int32_t count = OnvifStandIn_CallCount();
    for (int32_t index = OnvifStandIn_DroppedCalls(); index < count; ++index) {
        OnvifStandInCall call{};
        if (OnvifStandIn_GetCall(index, &call) != 0 && call.op == op)
            calls.push_back(call);
    }
    return calls;
}

// Every call in the journal, oldest first.
inline std::vector<OnvifStandInCall> allCalls() {
    std::vector<OnvifStandInCall> calls(static_cast<size_t>(OnvifStandIn_CallCount()));
    for (size_t i = 0; i < calls.size(); ++i)
        OnvifStandIn_GetCall(static_cast<int32_t>(i), &calls[i]);
    return calls;
}

// Copy of block `block` of the nth call of op.
inline std::vector<uint8_t> blockOf(int32_t op, int32_t nth, int32_t block) {
    const int32_t index = OnvifStandIn_FindCall(op, nth);
    const int32_t size = OnvifStandIn_GetCallBlock(index, block, nullptr, 0);
    if (size < 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    OnvifStandIn_GetCallBlock(index, block, bytes.data(), size);
    return bytes;
}

// ---- ONVIF_SDK_StartRealPlay and ONVIF_SDK_StopRealPlay ----

// The channel in the request block of the nth ONVIF_SDK_StartRealPlay call.
inline int32_t startChannel(int32_t nth) {
    const std::vector<uint8_t> block = blockOf(ONVIF_STANDIN_OP_START_REAL_PLAY, nth, 0);
    int32_t channel = 0;
    if (block.size() >= sizeof channel)
        std::memcpy(&channel, block.data(), sizeof channel);
    return channel;
}

// The stream handle the nth ONVIF_SDK_StartRealPlay call answered; 0 while
// there is none or it has not returned.
inline uint32_t startResult(int32_t nth) {
    OnvifStandInCall call{};
    OnvifStandIn_GetCall(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_START_REAL_PLAY, nth), &call);
    return static_cast<uint32_t>(call.result);
}

// The stream of the newest reopen on `channel`: the answer of the newest
// ONVIF_SDK_StartRealPlay call on it that was not the view's first start;
// 0 while there is none or it has not answered.
inline uint32_t reopenedStreamOf(int32_t channel) {
    int32_t seen = 0, newest = -1;
    for (int32_t n = 0; n < OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_START_REAL_PLAY); ++n) {
        if (startChannel(n) == channel && seen++ > 0)
            newest = n;
    }
    return newest < 0 ? 0 : startResult(newest);
}

// How many ONVIF_SDK_StartRealPlay calls named this login.
inline int32_t startsOn(int32_t login) {
    int32_t n = 0;
    for (const OnvifStandInCall &call : callsOf(ONVIF_STANDIN_OP_START_REAL_PLAY))
        n += asInt32(call.args[0]) == login ? 1 : 0;
    return n;
}

// Journal index of the nth ONVIF_SDK_StartRealPlay on this login, or -1.
inline int32_t startIndexOn(int32_t login, int32_t nth) {
    for (int32_t n = 0;; ++n) {
        const int32_t index = OnvifStandIn_FindCall(ONVIF_STANDIN_OP_START_REAL_PLAY, n);
        if (index < 0)
            return -1;
        OnvifStandInCall call{};
        OnvifStandIn_GetCall(index, &call);
        if (asInt32(call.args[0]) == login && nth-- == 0)
            return index;
    }
}

// Whether the stand-in was asked to stop this stream handle.
inline bool stopCalledFor(uint32_t streamHandle) {
    for (const OnvifStandInCall &call : callsOf(ONVIF_STANDIN_OP_STOP_REAL_PLAY)) {
        if (static_cast<uint32_t>(call.args[0]) == streamHandle)
            return true;
    }
    return false;
}

// How many ONVIF_SDK_StopRealPlay calls named this stream.
inline int32_t stopsOf(uint32_t stream) {
    int32_t n = 0;
    for (const OnvifStandInCall &call : callsOf(ONVIF_STANDIN_OP_STOP_REAL_PLAY))
        n += static_cast<uint32_t>(call.args[0]) == stream ? 1 : 0;
    return n;
}

// Journal index of the first ONVIF_SDK_StopRealPlay of this stream, or -1.
inline int32_t stopIndexOf(uint32_t stream) {
    for (int32_t n = 0;; ++n) {
        const int32_t index = OnvifStandIn_FindCall(ONVIF_STANDIN_OP_STOP_REAL_PLAY, n);
        if (index < 0)
            return -1;
        OnvifStandInCall call{};
        OnvifStandIn_GetCall(index, &call);
        if (static_cast<uint32_t>(call.args[0]) == stream)
            return index;
    }
}

}  // namespace kvextest

#endif
