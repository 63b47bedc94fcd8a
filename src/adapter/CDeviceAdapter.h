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
// A StartRealPlay or StopRealPlay made from inside that callback runs on the
// lock the delivery already holds (PlayTableGuard): a start calls the library
// from there (the one call into it under an adapter lock), a stop leaves its
// library call to the reconnect workers.
#ifndef KVEX_ADAPTER_CDEVICEADAPTER_H
#define KVEX_ADAPTER_CDEVICEADAPTER_H

#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "../events/AlarmState.h"
#include "../events/CMyThread.h"
#include "../events/DeviceRetry.h"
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
    // Also bars every view opened on the login from being reopened.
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
    // Starts the reconnect workers if they are not running.
    void StartWorker();
    // Also bars later starts: called on the way out (UnInitSDK, destructor).
    // Returns once every worker thread has ended: at most the longest
    // library call a worker is inside, plus the time to wind down.
    void StopWorker();
    // One step of a reconnect worker: settles new breaks and deferred closes,
    // or reopens the views of one device that is due, or waits for either.
    // 0 when the worker is to end.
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
    class PlayTableGuard;
    enum class Reopen { Done, Failed, Gone };

    // Worker thread: turns breaks into views waiting for a reopen, per
    // device; breaks of a stream that no view has yet while a start is under
    // way are kept for a little while (the view may not be in the table yet).
    void SettleBreaks(std::deque<kvex::PendingBreak> &breaks);
    // The part of SettleBreaks under playTableLock; may throw std::bad_alloc
    // with *detached holding every view already detached.
    void SettleInTable(std::deque<kvex::PendingBreak> &breaks,
                       std::vector<kvex::DetachedView> *detached,
                       std::deque<kvex::PendingBreak> *keep);
    // Worker thread: the broken streams and waiting views of one device
    // (marked busy by the caller), until one open fails or none is left.
    void ReopenDevice(int32_t loginHandle);
    // Worker thread: one open for a waiting view, installed if the view is
    // still waiting.
    Reopen ReopenView(int32_t playHandle);
    // Application thread (Logout): returns once no reopen of the login is
    // inside the library or still holds what it opened.
    void WaitForReopensOf(int32_t loginHandle);
    // Closes a stream the adapter opened: at once, or from inside a
    // stream-data callback, later on a worker thread.
    void CloseStream(uint32_t streamHandle);
    // Hands streams to the workers to close (takes pendingLock).
    void DeferCloses(const std::vector<uint32_t> &streams);
    // Worker thread, pendingLock held: a device that is due (marked busy) in
    // *chosen, or false and how long until the next one is due.
    bool TakeDueDevice(std::chrono::steady_clock::time_point now,
                       std::chrono::milliseconds *untilNext, int32_t *chosen);

    // Members in construction order; destroyed in reverse.
    kvex::Mutex playTableLock;  // guards playTable, playHandleCounter, openingStreams, reopeningLogins
    kvex::PlayTable playTable;  // GUARDED_BY(playTableLock)
    kvex::MessageSlot<KvexAlarmCallback> AlarmCallback;  // message type 0
    std::atomic<int32_t> playHandleCounter{0};  // the last play handle handed out; under playTableLock
    kvex::MessageSlot<KvexDisconnectCallback> DisconnectCallback;            // message type 3
    kvex::MessageSlot<KvexStreamExceptionCallback> StreamExceptionCallback;  // message type 10
    std::atomic<int32_t> initValue{0};  // written by InitSDK, read by SearchDevice
    int32_t openingStreams = 0;         // GUARDED_BY(playTableLock): starts inside the library now
    std::vector<int32_t> reopeningLogins;  // GUARDED_BY(playTableLock): logins of reopens under way
    kvex::Mutex pendingLock;            // guards everything down to workerClosed and the workers' start
    QWaitCondition workerWake;          // paired with pendingLock: new work, a device due, or stop
    std::deque<kvex::PendingBreak> pendingList;    // GUARDED_BY(pendingLock): reason-7 breaks not settled yet
    std::deque<kvex::PendingBreak> unresolved;     // GUARDED_BY(pendingLock): breaks of no view, kept briefly
    std::chrono::steady_clock::time_point unresolvedRetry;  // GUARDED_BY(pendingLock)
    std::vector<uint32_t> deferredCloses;          // GUARDED_BY(pendingLock): stops from inside callbacks
    std::map<int32_t, kvex::DeviceRetry> devices;  // GUARDED_BY(pendingLock): by login handle
    bool settling = false;              // GUARDED_BY(pendingLock): a worker is settling breaks
    bool workerClosed = false;          // GUARDED_BY(pendingLock): StopWorker ran, no more starts
    CMyThread worker;                   // the first reconnect worker, no parent
    CMyThread helpers[kvex::kReopenThreads - 1];  // the other reconnect workers, no parent
    std::atomic<bool> stopFlag{false};  // tells the workers to end
    mutable kvex::Mutex alarmStateLock; // guards alarmStateTable
    kvex::AlarmStateTable alarmStateTable;  // GUARDED_BY(alarmStateLock)
};

#endif
