// The handlers that the ONVIF client library calls on its threads, and the
// adapter operations behind them. None lets anything escape onto the
// library's thread (an exception there would cross a C frame): what cannot
// be handled is dropped.
#include <cstring>

#include "CDeviceAdapter.h"

int32_t KVEX_STDCALL CDeviceAdapter::StreamDataCB(uint32_t streamHandle, int32_t /*ignored*/,
                                                  uintptr_t data, uintptr_t length,
                                                  void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleStreamData(streamHandle, data, length);
    } catch (...) {
    }
    return 0;
}

int32_t KVEX_STDCALL CDeviceAdapter::EventCB(int32_t loginHandle, const ONVIF_SDK_EventInfo *event,
                                             void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleAlarmEvent(loginHandle, event);
    } catch (...) {
    }
    return 0;
}

int32_t KVEX_STDCALL CDeviceAdapter::StreamDisconnectCB(uint32_t streamHandle, int32_t reason,
                                                        void *userData) {
    if (userData == nullptr)
        return 0;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleStreamDisconnect(streamHandle, reason);
    } catch (...) {
    }
    return 0;
}

void KVEX_STDCALL CDeviceAdapter::DisconnectCB(uintptr_t first, uintptr_t second,
                                               uintptr_t third, void *userData) {
    if (userData == nullptr)
        return;
    try {
        static_cast<CDeviceAdapter *>(userData)->HandleDisconnect(first, second, third);
    } catch (...) {
    }
}

// The data is handed on within the library's call, never copied; nothing
// is allocated. What the callback left (streams of views it stopped, views
// it started) goes to the reconnect openers once the delivery is over.
void CDeviceAdapter::HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length) {
    kvex::AfterDelivery left;
    liveViews.HandleStreamData(streamHandle, data, length, &left);
    if (!left.empty())
        reconnect.QueueAfterDelivery(left);
}

// Updates the alarm states, then reports the array with no lock held.
void CDeviceAdapter::HandleAlarmEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event) {
    if (event == nullptr)
        return;
    ONVIF_SDK_EventInfo info;
    std::memcpy(&info, event, sizeof info);
    kvex::AlarmReport report;
    if (!alarms.Update(loginHandle, info, &report))
        return;
    const auto slot = AlarmCallback.get();
    if (slot.function == nullptr)
        return;
    const kvex::CallbackScope scope;
    slot.function(loginHandle, report.alarmCode, report.states, kvex::kAlarmChannels,
                  slot.userData);
}

// A reason-7 break only names its stream to the reconnect worker; which
// views it concerns is settled there. Any other reason is reported with the
// play handle of the stream's view (0 if none), with no lock held. Without a
// registered StreamExceptionCallback every break is dropped, the reopen
// reason included.
void CDeviceAdapter::HandleStreamDisconnect(uint32_t streamHandle, int32_t reason) {
    const auto slot = StreamExceptionCallback.get();
    if (slot.function == nullptr)
        return;
    if (reason == ONVIF_SDK_REASON_REOPEN) {
        reconnect.QueueBreak(streamHandle, liveViews.StartsBegun());
        return;
    }
    const int32_t playHandle = liveViews.FindPlayHandle(streamHandle);
    const kvex::CallbackScope scope;
    slot.function(playHandle, reason, slot.userData);
}

// Passes the three values on unchanged, with no lock held. A notice that a
// device is back (login handle, ONVIF_SDK_CONNECTION_BACK, port) first has
// the views waiting for that device reopened at once, whether or not the
// application listens.
void CDeviceAdapter::HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third) {
    if (second == ONVIF_SDK_CONNECTION_BACK)
        reconnect.DeviceBack(static_cast<int32_t>(static_cast<uint32_t>(first)));
    const auto slot = DisconnectCallback.get();
    if (slot.function == nullptr)
        return;
    const kvex::CallbackScope scope;
    slot.function(first, second, third, slot.userData);
}
