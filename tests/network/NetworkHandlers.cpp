// The handlers the network tests register: each records what it was given.
#include "NetworkFixture.h"

namespace kvexnet {

// Turns what the network's threads deliver into plain records and appends them to the Recorder
// passed as user data, which wakes any test waiting on it.
int32_t KVEX_STDCALL onStreamData(uint32_t stream, int32_t, uintptr_t data, uintptr_t length,
                                  void *user) {
    auto *record = static_cast<Recorder *>(user);
    Frame frame{stream, {}, length, false, false, 0};
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    if (data != 0 && length > 0) {
        frame.first = bytes[0];
        frame.uniform = true;
        // Stops at the first byte that differs; a single byte counts as uniform.
        for (uintptr_t i = 1; frame.uniform && i < length; ++i)
            frame.uniform = bytes[i] == bytes[0];
    }
    // A shorter delivery keeps a zeroed header and payloadOk false. A long enough bare payload is
    // copied here too, so the header means something only for cameras that send one.
    if (data != 0 && length >= sizeof frame.header) {
        std::memcpy(&frame.header, bytes, sizeof frame.header);
        frame.payloadOk = length == sizeof frame.header + frame.header.payloadBytes;
        // Sequence 257 (0x101) needs every payload byte to be 1.
        for (uintptr_t i = sizeof frame.header; frame.payloadOk && i < length; ++i)
            frame.payloadOk = bytes[i] == static_cast<uint8_t>(frame.header.sequence & 0xFFu);
    }
    record->add(&Recorder::frames, frame);
    return 0;
}

int32_t KVEX_STDCALL onBreak(uint32_t stream, int32_t reason, void *user) {
    static_cast<Recorder *>(user)->add(&Recorder::breaks, Break{stream, reason});
    return 0;
}

void KVEX_STDCALL onNotice(uintptr_t login, uintptr_t code, uintptr_t port, void *user) {
    static_cast<Recorder *>(user)->add(&Recorder::notices, Notice{login, code, port});
}

int32_t KVEX_STDCALL onEvent(int32_t login, const ONVIF_SDK_EventInfo *event, void *user) {
    static_cast<Recorder *>(user)->add(&Recorder::events, Event{login, *event});
    return 0;
}

}  // namespace kvexnet
