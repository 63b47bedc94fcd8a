// Logging in to a device and out of it. Runs on the application's thread;
// no login is remembered (a logout only marks the login's views in the play
// table, under playTableLock).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "../adapter/CDeviceAdapter.h"
#include "../live/DispatchFrame.h"
#include "../live/PlayTableGuard.h"

namespace {
void writeInt32(void *at, int32_t value) { std::memcpy(at, &value, sizeof value); }
}  // namespace

int32_t CDeviceAdapter::LoginDevice(uintptr_t first, uintptr_t second, uintptr_t third,
                                    uintptr_t fourth, LoginOutputRecord *record,
                                    void *loginParameter, int32_t extra) {
    // Without a record the caller could not be told about the login, so no
    // login is attempted at all.
    if (record == nullptr)
        return 0;
    const int32_t loginHandle =
        ONVIF_SDK_Login(first, second, third, fourth, extra, 0, loginParameter);
    if (loginHandle == 0)
        return 0;
    auto *bytes = reinterpret_cast<unsigned char *>(record);
    writeInt32(bytes + offsetof(LoginOutputRecord, second), 2);
    writeInt32(bytes + offsetof(LoginOutputRecord, first), 1);
    ONVIF_SDK_ActivateLogin(loginHandle);
    return loginHandle;
}

int32_t CDeviceAdapter::Logout(int32_t loginHandle) {
    {
        // Its views stay open, but none is reopened on this login any more:
        // the handle is dead, and the library may give it to another device.
        PlayTableGuard guard(*this);
        playTable.markLoggedOut(loginHandle);
    }
    WaitForReopensOf(loginHandle);
    const bool loggedOut = ONVIF_SDK_Logout(loginHandle) != 0;
    // The alarm states go whatever the library said.
    RemoveAlarmState(loginHandle);
    return loggedOut ? 1 : 0;
}

// Application thread, no lock held on entry. A reopen of the login that had
// passed its check before the logout marked the views may still be inside
// ONVIF_SDK_StartRealPlay; it sees the mark when it returns and closes what
// it got. Waiting for it here means nothing is opened on the login once the
// logout has returned: at most one library open's time. From inside a
// stream-data callback this thread holds playTableLock, which that reopen
// needs to finish, so there the logout does not wait.
void CDeviceAdapter::WaitForReopensOf(int32_t loginHandle) {
    const kvex::DispatchFrame *frame = kvex::CurrentDispatch();
    for (; frame != nullptr; frame = frame->outer) {
        if (frame->adapter == this)
            return;
    }
    for (;;) {
        {
            const PlayTableGuard guard(*this);
            if (std::find(reopeningLogins.begin(), reopeningLogins.end(), loginHandle) ==
                reopeningLogins.end())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
