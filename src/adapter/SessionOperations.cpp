// Logging in and out (application threads). From inside a stream-data
// callback neither is made: both call the library, which may be waiting for
// the very delivery that is under way.
#include <chrono>
#include <thread>

#include "../session/Login.h"
#include "CDeviceAdapter.h"

int32_t CDeviceAdapter::LoginDevice(uintptr_t first, uintptr_t second, uintptr_t third,
                                    uintptr_t fourth, LoginOutputRecord *record,
                                    void *loginParameter, int32_t extra) {
    if (InsideDelivery())
        return 0;
    return kvex::LogIn(first, second, third, fourth, record, loginParameter, extra);
}

int32_t CDeviceAdapter::Logout(int32_t loginHandle) {
    if (InsideDelivery())
        return 0;
    // Its views stay open, but none is reopened on this login any more: the
    // handle is dead, and the library may give it to another device.
    liveViews.MarkLoggedOut(loginHandle);
    // A reopen of the login that passed its check before the mark may still
    // be inside ONVIF_SDK_StartRealPlay; it sees the mark when it returns
    // and closes what it got. Waiting for it here means nothing is opened on
    // the login once the logout has returned: at most one open's time. From
    // inside any callback the wait is left out: that open may be waiting for
    // the very callback this thread is in.
    if (!kvex::InsideCallback()) {
        while (liveViews.ReopenUnderWay(loginHandle))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool loggedOut = ONVIF_SDK_Logout(loginHandle) != 0;
    // The alarm states go whatever the library said.
    alarms.RemoveAlarmState(loginHandle);
    return loggedOut ? 1 : 0;
}
