// The one object behind the exported interface: it holds everything the
// library keeps between calls. Created by GetAdapter on first use, destroyed
// by DestroyAdapter from Kvex_UnInitSDK.
//
// Locks. Three non-recursive locks each guard one structure: playTableLock,
// pendingLock and alarmStateLock (plus each message slot's private guard).
// No code path holds two of them at once, and none is held across a call
// into the ONVIF client library. Application callbacks run with no lock held,
// except StreamDataCallback, which runs under playTableLock so that no
// delivery for a view starts or is running once StopRealPlay has returned.
#ifndef KVEX_ADAPTER_CDEVICEADAPTER_H
#define KVEX_ADAPTER_CDEVICEADAPTER_H

#include <QWaitCondition>
#include <atomic>
#include <cstdint>
#include <deque>

#include "../events/AlarmState.h"
#include "../events/CMyThread.h"
#include "../events/PendingBreak.h"
#include "../live/PlayTable.h"
#include "KvexOnvif.h"
#include "MessageSlot.h"
#include "Mutex.h"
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

    // ---- library set-up (adapter/) ----
    bool InitSDK(int32_t value);
    void UnInitSDK();
    void SetMessageCallback(int32_t type, KvexMessageCallback function, uintptr_t userData);

    // ---- device sessions (session/) ----
    int32_t LoginDevice(uintptr_t first, uintptr_t second, uintptr_t third, uintptr_t fourth,
                        LoginOutputRecord *record, void *loginParameter, int32_t extra);
    int32_t Logout(int32_t loginHandle);

    // ---- live view (live/) ----
    int32_t StartRealPlay(int32_t loginHandle, int32_t channel, int32_t streamType,
                          uintptr_t reserved4, KvexStreamDataCallback callback,
                          uintptr_t userData, uintptr_t reserved7);
    int32_t StopRealPlay(int32_t playHandle, uintptr_t reserved2, uintptr_t reserved3);
    // Play handle of the first session (smallest play handle) with that
    // stream handle, or 0. Takes playTableLock itself.
    int32_t FindPlayHandle(uint32_t streamHandle);
    // Library thread: routes one delivery to its view's callback.
    void HandleStreamData(uint32_t streamHandle, uintptr_t data, uintptr_t length);

    // ---- alarms (events/) ----
    void HandleAlarmEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event);
    // Both expect alarmStateLock held by the caller.
    bool GetAlarmState(int32_t loginHandle, kvex::AlarmStateRecord &record) const;
    void SetAlarmState(int32_t loginHandle, const kvex::AlarmStateRecord &record);
    // Takes alarmStateLock itself.
    void RemoveAlarmState(int32_t loginHandle);

    // ---- disconnections and the reconnect worker (events/) ----
    void HandleStreamDisconnect(uint32_t streamHandle, int32_t reason);
    void HandleDisconnect(uintptr_t first, uintptr_t second, uintptr_t third);
    void StartWorker();
    // Also bars later starts: called on the way out (UnInitSDK, destructor).
    void StopWorker();
    int32_t WorkerPass();

    // ---- device operations (device/) ----
    bool SearchDevice(DeviceSearchInfo *devices, int32_t *count, int32_t searchArgument);
    bool SendPtzCtrl(int32_t loginHandle, int32_t passThrough, int32_t command,
                     const PtzCtrlParam *param);
    bool SynDeviceTime(int32_t loginHandle);

    // ---- inert operations (adapter/) ----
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
    // The worker thread's routine; argument is the adapter.
    static int32_t KVEX_STDCALL WorkerRoutine(void *argument);

private:
    // Worker thread: reopens one broken stream; false if it is to be retried.
    bool ReopenStream(const kvex::PendingBreak &broken);
    // Worker thread: waits up to one worker period, less if StopWorker or a
    // new pending entry wakes it.
    void WaitForNextPass();

    // Members in construction order; destroyed in reverse.
    kvex::Mutex playTableLock;  // guards playTable and playHandleCounter
    kvex::PlayTable playTable;  // GUARDED_BY(playTableLock)
    kvex::MessageSlot<KvexAlarmCallback> AlarmCallback;  // message type 0
    std::atomic<int32_t> playHandleCounter{0};  // raised under playTableLock
    kvex::MessageSlot<KvexDisconnectCallback> DisconnectCallback;            // message type 3
    kvex::MessageSlot<KvexStreamExceptionCallback> StreamExceptionCallback;  // message type 10
    std::atomic<int32_t> initValue{0};  // written by InitSDK, read by SearchDevice
    kvex::Mutex pendingLock;            // guards pendingList, the two flags below and the worker's start
    QWaitCondition workerWake;          // paired with pendingLock: wakes the worker early
    std::deque<kvex::PendingBreak> pendingList;  // GUARDED_BY(pendingLock): streams broken with reason 7
    bool workerWakeRequested = false;   // GUARDED_BY(pendingLock): a new entry since the last pass
    bool workerClosed = false;          // GUARDED_BY(pendingLock): StopWorker ran, no more starts
    CMyThread worker;                   // the reconnect worker, no parent
    std::atomic<bool> stopFlag{false};  // tells WorkerRoutine to end
    mutable kvex::Mutex alarmStateLock; // guards alarmStateTable
    kvex::AlarmStateTable alarmStateTable;  // GUARDED_BY(alarmStateLock)
};

#endif
