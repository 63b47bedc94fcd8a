// The one object behind the exported interface: a composition root over the
// parts that hold what the library keeps between calls, each with its own
// state and lock (the live views, the reconnect machinery, the alarm states,
// the message slots). Created by GetAdapter on first use, destroyed by
// DestroyAdapter from Kvex_UnInitSDK.
//
// Its operations take no lock of their own: they call the parts one after
// another, and the library between them, so no lock is held across a call
// into the ONVIF client library and no part calls another while holding
// its lock. Application callbacks run with no lock held, except
// StreamDataCallback, which runs under the live views' delivery lock; from
// inside it nothing calls the library (see LiveViews).
#ifndef KVEX_ADAPTER_CDEVICEADAPTER_H
#define KVEX_ADAPTER_CDEVICEADAPTER_H

#include <atomic>
#include <cstdint>

#include "../events/AlarmStates.h"
#include "../events/Reconnect.h"
#include "../live/LiveViews.h"
#include "KvexOnvif.h"
#include "MessageSlot.h"
#include "OnvifSDK.h"

class CDeviceAdapter {
public:
    CDeviceAdapter();
    ~CDeviceAdapter();
    CDeviceAdapter(const CDeviceAdapter &) = delete;
    CDeviceAdapter &operator=(const CDeviceAdapter &) = delete;

    // The process-wide adapter, created on the first call. Safe against two
    // threads making their first call at once.
    static CDeviceAdapter *GetAdapter();
    // Destroys the adapter if there is one; only Kvex_UnInitSDK calls it,
    // with no other call into the library running.
    static void DestroyAdapter();
    // The current adapter without creating one (null if there is none).
    static CDeviceAdapter *CurrentAdapter();

    // Library set-up (Setup.cpp).
    bool InitSDK(int32_t value);
    void UnInitSDK();
    void SetMessageCallback(int32_t type, KvexMessageCallback function, uintptr_t userData);

    // Device sessions (SessionOperations.cpp).
    int32_t LoginDevice(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth,
                        LoginOutputRecord *record, void *loginParameter, int32_t extra);
    // Also bars every view opened on the login from being reopened.
    int32_t Logout(int32_t loginHandle);

    // Live view (LiveOperations.cpp).
    int32_t StartRealPlay(int32_t loginHandle, int32_t channel, int32_t streamType,
                          uintptr_t reserved4, KvexStreamDataCallback callback,
                          uintptr_t userData, uintptr_t reserved7);
    int32_t StopRealPlay(int32_t playHandle, uintptr_t reserved2, uintptr_t reserved3);
    int32_t FindPlayHandle(uint32_t streamHandle);

    // What the library reports, on its threads (Handlers.cpp).
    void HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length);
    void HandleAlarmEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event);
    void HandleStreamDisconnect(uint32_t streamHandle, int32_t reason);
    void HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third);

    // Device operations (DeviceOperations.cpp).
    bool SearchDevice(DeviceSearchInfo *devices, int32_t *count, int32_t searchArgument);
    bool SendPtzCtrl(int32_t loginHandle, int32_t passThrough, int32_t command,
                     const PtzCtrlParam *param);
    bool SynDeviceTime(int32_t loginHandle);

    // Inert operations (InertOperations.cpp).
    int32_t StartTalk();
    bool StopTalk();
    int32_t SendTalkData();
    bool GetDevConfig();
    bool SetDevConfig();
    bool MakeKeyFrame();
    int32_t QueryRecrodFile();
    int32_t PlaybackByRecordFile();
    int32_t DownLoadByRecordFile();
    int32_t PlaybackByTime();
    bool PlaybackControl();
    bool PausePlayback();
    bool StopPlayback();
    bool StopDownLoad();
    bool SeekPlayBack();

    // Handlers handed to the ONVIF client library; user data is the adapter.
    static int32_t KVEX_STDCALL StreamDataCB(uint32_t streamHandle, int32_t ignored,
                                             uintptr_t data, uintptr_t length, void *userData);
    static int32_t KVEX_STDCALL EventCB(int32_t loginHandle, const ONVIF_SDK_EventInfo *event,
                                        void *userData);
    static int32_t KVEX_STDCALL StreamDisconnectCB(uint32_t streamHandle, int32_t reason,
                                                   void *userData);
    static void KVEX_STDCALL DisconnectCB(uintptr_t first, uintptr_t second, uintptr_t third,
                                          void *userData);

    // The parts, for the tests that look inside.
    const kvex::AlarmStates &alarmStates() const { return alarms; }

private:
    // True on a thread that runs one of this adapter's stream-data
    // callbacks: nothing may call the library from there.
    bool InsideDelivery() const { return liveViews.InsideDelivery(); }

    // Members in construction order; destroyed in reverse.
    kvex::LiveViews liveViews;  // playTableLock, playTable, playHandleCounter, delivery
    kvex::MessageSlot<KvexAlarmCallback> AlarmCallback;                      // message type 0
    kvex::MessageSlot<KvexDisconnectCallback> DisconnectCallback;            // message type 3
    kvex::MessageSlot<KvexStreamExceptionCallback> StreamExceptionCallback;  // message type 10
    std::atomic<int32_t> initValue{0};  // written by InitSDK, read by SearchDevice
    kvex::Reconnect reconnect;          // pendingLock, pendingList, worker, stopFlag, openers
    kvex::AlarmStates alarms;           // alarmStateLock, alarmStateTable
};

#endif
