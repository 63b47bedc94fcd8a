/*
 * KvexOnvif: the device interface of a video-management application,
 * carried out on ONVIF cameras through the ONVIF client library OnvifSDK.
 *
 * This header is the contract of the library. It is usable from C and C++.
 *
 * General rules
 *  - Every function may be called from any application thread. The library
 *    is created on the first call of any function except Kvex_IoControl,
 *    KVEX_InitP2PServerAddress and KVEX_MouseClick, and is torn down by
 *    Kvex_UnInitSDK. A call that is inside the library when Kvex_UnInitSDK
 *    begins completes first; one that arrives while it runs does nothing
 *    and returns its failure result. Kvex_UnInitSDK called from inside any
 *    callback of this library returns at once and does nothing.
 *  - No C++ exception leaves any function or callback of the library.
 *  - Failure is reported only through results: bool false, a 0 handle, or
 *    an inert function's fixed result. There are no error codes or texts.
 *  - Callbacks are called with the KVEX_STDCALL convention on threads of the
 *    ONVIF client library, never on the application's calling thread. Their
 *    last argument is the user data registered with them. A null callback is
 *    never called.
 *  - Records passed by pointer are borrowed for the duration of the call.
 */
#ifndef KVEX_ONVIF_H
#define KVEX_ONVIF_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* ---- Calling conventions and export ----------------------------------
 * KVEX_CDECL   : caller removes the arguments (every exported function).
 * KVEX_STDCALL : callee removes the arguments (every callback, and every
 *                operation of the ONVIF client library).
 * Both are empty where 32-bit x86 conventions do not exist. They stand after
 * the return type, before the name (or the '*' of a function pointer), on
 * declarations and definitions alike. */
#if defined(__i386__) || defined(_M_IX86)
#  if defined(_MSC_VER)
#    define KVEX_CDECL __cdecl
#    define KVEX_STDCALL __stdcall
#  else
#    define KVEX_CDECL __attribute__((cdecl))
#    define KVEX_STDCALL __attribute__((stdcall))
#  endif
#else
#  define KVEX_CDECL
#  define KVEX_STDCALL
#endif

#if defined(_WIN32)
#  if defined(KVEX_BUILDING_LIBRARY)
#    define KVEX_EXPORT __declspec(dllexport)
#  else
#    define KVEX_EXPORT __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define KVEX_EXPORT __attribute__((visibility("default")))
#else
#  define KVEX_EXPORT
#endif

#ifdef __cplusplus
#define KVEX_STATIC_ASSERT static_assert
extern "C" {
#else
#define KVEX_STATIC_ASSERT _Static_assert
#endif

/* ---- Message callbacks (Kvex_SetMessageCallback) ---------------------- */

/* Message types accepted by Kvex_SetMessageCallback. */
#define KVEX_MSG_ALARM            0
#define KVEX_MSG_DISCONNECT       3
#define KVEX_MSG_STREAM_EXCEPTION 10

/* Type 0. An alarm array of a login changed: code is 0, 1, 2, 3 or 5;
 * states points to `length` (always 32) bytes, byte n the state (0 or 1) of
 * channel n, valid only during the call. Runs with no library lock held: the
 * application may call any function from inside it. */
typedef void (KVEX_STDCALL *KvexAlarmCallback)(int32_t loginHandle, int32_t alarmCode,
                                               const uint8_t *states, int32_t length,
                                               uintptr_t userData);

/* Type 3. A connection notice of the ONVIF client library, its three values
 * passed through unchanged. Runs with no library lock held. The libraries
 * of this project send (login handle, 0, port) when a device goes away and
 * (login handle, 1, port) when it is back; the latter also has the views
 * waiting for that device reopened at once (type 10), whether or not this
 * callback is registered. */
typedef void (KVEX_STDCALL *KvexDisconnectCallback)(uintptr_t first, uintptr_t second,
                                                    uintptr_t third, uintptr_t userData);

/* Type 10. The stream of a live view broke with the given reason. Reason 7
 * (the device went away) is not reported: while this callback is registered
 * the library reopens such a stream by itself and the view keeps its play
 * handle, callback and user data. Each device (login) is retried on its own:
 * at once, then after 100 ms, 250 ms and then every 500 ms until it
 * answers, one attempt per retry whatever its number of views, and at once
 * when the ONVIF client library reports the device back (a connection
 * notice, type 3), its schedule then starting over; a device
 * whose opens block does not hold up the others. Views of a login that was
 * logged out are not reopened. Without this callback every break, reason 7
 * included, is dropped and nothing is reopened. playHandle is 0 when the
 * broken stream belongs to no open view. Runs with no library lock held.
 * Up to 16 devices are retried at once, each on a thread of its own, and
 * the library starts no more such threads however many devices are due;
 * beyond that, devices take turns. */
typedef void (KVEX_STDCALL *KvexStreamExceptionCallback)(int32_t playHandle, int32_t reason,
                                                         uintptr_t userData);

/* The type under which Kvex_SetMessageCallback takes any of the three above;
 * cast the type-specific function to it. */
typedef void (KVEX_STDCALL *KvexMessageCallback)(void);

/* Per live view (Kvex_StartRealPlay). One delivery of stream data: data and
 * length are the ONVIF client library's two values, valid only during the
 * call; the second argument is always 0.
 * Runs under the library's delivery lock: callbacks of all views run one at
 * a time, and none starts for a view once Kvex_StopRealPlay for it has
 * returned. Deliveries for a stream that no view has yet are dropped without
 * waiting for a callback under way.
 * Nothing calls the ONVIF client library from inside this callback (it may
 * be waiting for this very delivery), so from inside it:
 *  - Kvex_StopRealPlay (any view, its own included) takes the view away at
 *    once; its stream is closed a moment later on a thread of this library;
 *  - Kvex_StartRealPlay returns the new view's play handle at once; its
 *    stream is opened a moment later on a thread of this library, and the
 *    view waits for it as a reopened view does (a failed open is retried on
 *    the schedule of KvexStreamExceptionCallback; its login's logout ends
 *    that);
 *  - Kvex_LoginDevice, Kvex_Logout, Kvex_SendPtzCtrl, Kvex_SearchDevice,
 *    Kvex_SynDeviceTime and Kvex_InitSDK do nothing and return their failure
 *    result (0 or false); Kvex_UnInitSDK does nothing;
 *  - Kvex_SetMessageCallback and the inert functions work as anywhere. */
typedef void (KVEX_STDCALL *KvexStreamDataCallback)(int32_t playHandle, int32_t reserved,
                                                    uintptr_t data, uintptr_t length,
                                                    uintptr_t userData);

/* ---- Records the application supplies --------------------------------- */

/* Filled by a successful Kvex_LoginDevice: first = 1, second = 2; the other
 * bytes are left as they were. The application may pass a larger buffer. */
typedef struct LoginOutputRecord {
    int32_t first;          /* offset 0 */
    uint8_t reserved[24];   /* offset 4, never touched */
    int32_t second;         /* offset 28 */
} LoginOutputRecord;
KVEX_STATIC_ASSERT(sizeof(LoginOutputRecord) == 32, "LoginOutputRecord is 32 bytes");
KVEX_STATIC_ASSERT(offsetof(LoginOutputRecord, first) == 0, "first at offset 0");
KVEX_STATIC_ASSERT(offsetof(LoginOutputRecord, reserved) == 4, "reserved at offset 4");
KVEX_STATIC_ASSERT(offsetof(LoginOutputRecord, second) == 28, "second at offset 28");

/* Parameters of a PTZ command; only the four named fields are read. */
typedef struct PtzCtrlParam {
    int32_t param1;         /* offset 0 */
    int32_t param2;         /* offset 4, signed */
    int32_t param3;         /* offset 8 */
    uint8_t reserved[8];    /* offset 12, not read */
    uint8_t flag;           /* offset 20 */
    uint8_t padding[3];     /* offset 21, not read */
} PtzCtrlParam;
KVEX_STATIC_ASSERT(sizeof(PtzCtrlParam) == 24, "PtzCtrlParam is 24 bytes");
KVEX_STATIC_ASSERT(offsetof(PtzCtrlParam, param1) == 0, "param1 at offset 0");
KVEX_STATIC_ASSERT(offsetof(PtzCtrlParam, param2) == 4, "param2 at offset 4");
KVEX_STATIC_ASSERT(offsetof(PtzCtrlParam, param3) == 8, "param3 at offset 8");
KVEX_STATIC_ASSERT(offsetof(PtzCtrlParam, reserved) == 12, "reserved at offset 12");
KVEX_STATIC_ASSERT(offsetof(PtzCtrlParam, flag) == 20, "flag at offset 20");

/* One device found by Kvex_SearchDevice. Only the named fields are written;
 * the reserved areas keep what the application put there. Texts are 16-byte
 * fields, zero-padded, without a terminating zero when 16 bytes long. */
#define KVEX_SEARCH_MAX_DEVICES 100
typedef struct DeviceSearchInfo {
    uint8_t reserved0[64];  /* offset 0 */
    char    firstText[16];  /* offset 64 */
    uint8_t reserved80[16]; /* offset 80 */
    char    userName[6];    /* offset 96: "admin" */
    uint8_t reserved102[58];/* offset 102 */
    uint8_t cleared[64];    /* offset 160: always zero */
    int32_t numericValue;   /* offset 224 */
    char    secondText[16]; /* offset 228 */
    uint8_t reserved244[24];/* offset 244 */
    int32_t deviceKind;     /* offset 268 */
    int32_t initValue;      /* offset 272: the value of the latest Kvex_InitSDK */
    uint8_t reserved276[144];/* offset 276 */
} DeviceSearchInfo;
KVEX_STATIC_ASSERT(sizeof(DeviceSearchInfo) == 420, "DeviceSearchInfo is 420 bytes");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, firstText) == 64, "firstText at offset 64");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, reserved80) == 80, "reserved80 at offset 80");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, userName) == 96, "userName at offset 96");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, reserved102) == 102, "reserved102 at offset 102");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, cleared) == 160, "cleared at offset 160");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, numericValue) == 224, "numericValue at offset 224");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, secondText) == 228, "secondText at offset 228");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, reserved244) == 244, "reserved244 at offset 244");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, deviceKind) == 268, "deviceKind at offset 268");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, initValue) == 272, "initValue at offset 272");
KVEX_STATIC_ASSERT(offsetof(DeviceSearchInfo, reserved276) == 276, "reserved276 at offset 276");

/* ---- Library set-up ---------------------------------------------------- */

/* Initialises the ONVIF client library and registers the library's handlers
 * with it. value means nothing to the library: it is kept and copied into
 * the initValue field of every DeviceSearchInfo, so that an application can
 * tell its own searches apart (0 until the first call). May be called any
 * number of times. Returns true if the ONVIF client library initialised;
 * the value is kept and the handlers registered either way. */
KVEX_EXPORT bool KVEX_CDECL Kvex_InitSDK(int32_t value);

/* Shuts the ONVIF client library down, then discards all library state
 * (views, alarm states, callbacks, the init value). Waits for calls that
 * are inside the library and for the library's reconnect threads, which
 * end as soon as the ONVIF client library call they are in (if any)
 * returns: as those run side by side, that is at most the longest single
 * open under way, however many devices are away; no callback runs after it
 * returns. From inside a callback it does nothing. */
KVEX_EXPORT void KVEX_CDECL Kvex_UnInitSDK(void);

/* Unloading the library and ending the process.
 *  - The application calls Kvex_UnInitSDK before it unloads the library
 *    (FreeLibrary, dlclose) or ends the process, from a thread outside every
 *    callback of this library. When it has returned, no callback runs or
 *    will start and no thread of the library runs its code: the process may
 *    end, and the library may be unloaded, and loaded again later (its next
 *    call starts afresh). Kvex_UnInitSDK waits for threads, so it is not
 *    called under the loader lock (from DllMain or from the static
 *    destructors of a DLL).
 *  - Once a function other than Kvex_IoControl, KVEX_InitP2PServerAddress
 *    and KVEX_MouseClick has been called, the library stays in the process
 *    until the process ends, and so does the ONVIF client library it uses:
 *    FreeLibrary or dlclose drops the application's reference and returns
 *    at once, without unmapping code that a thread may still run and
 *    without waiting for any thread. (On Linux the library is never
 *    unloaded once loaded.)
 *  - Unloaded without Kvex_UnInitSDK, the library goes on as before: views
 *    deliver, devices stay logged in, callbacks are called on the library's
 *    threads until the process ends. So every registered callback, and what
 *    it uses, stays valid as long as the process runs: before the
 *    application unloads a module of its own that holds callbacks, it stops
 *    their views and empties their message slots, or calls Kvex_UnInitSDK.
 *    Loading the library again gives the same library with that state;
 *    Kvex_UnInitSDK then ends it.
 *  - A process that ends without Kvex_UnInitSDK (a return from main, exit(),
 *    ExitProcess) neither aborts nor waits for the library: the library
 *    leaves its state, threads and connections to the system, which ends
 *    them with the process. Nothing is logged out, and streams and event
 *    subscriptions are not closed on the devices, which drop them after
 *    their own time-outs. Callbacks may still run while the process ends,
 *    until the system stops the library's threads (during exit(), while the
 *    application's static objects are destroyed): a callback must not use
 *    what the application destroys at exit. */

/* Registers the callback for message type 0 (KvexAlarmCallback),
 * 3 (KvexDisconnectCallback) or 10 (KvexStreamExceptionCallback), replacing
 * the previous function and user data together; a null function empties the
 * slot. Other types are ignored. */
KVEX_EXPORT void KVEX_CDECL Kvex_SetMessageCallback(int32_t type, KvexMessageCallback callback,
                                                    uintptr_t userData);

/* ---- Device sessions --------------------------------------------------- */

/* Logs in to a device. The four values go unchanged to the ONVIF client
 * library, which gives them their meaning; the stand-in and the open
 * OnvifSDK read them as
 *   first   address of the device's NUL-terminated host text
 *           ("192.168.50.11")
 *   second  the port of its ONVIF device service (80, 8080, ...)
 *   third   address of the NUL-terminated user name
 *   fourth  address of the NUL-terminated password
 * (a value below 4096 in place of a text address, or a port outside 1 to
 * 65535, gives 0). The texts are read during the call only. `option` is
 * received by value and only its address is handed on; the library ignores
 * it (pass 0).
 * Returns the login handle (any nonzero value, the top bit set included) or
 * 0 for any failure: unknown address or port, wrong user or password,
 * device unreachable. record is the application's LoginOutputRecord: on
 * success first = 1 and second = 2 are written, fixed markers of a
 * successful login, and its other bytes are left as they were; after a
 * failure no byte is written. A null record gives 0 without a login
 * attempt. */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_LoginDevice(uintptr_t first, uintptr_t second,
                                                uintptr_t third, uintptr_t fourth,
                                                LoginOutputRecord *record, uintptr_t option);

/* Logs a device out and drops its alarm states (also when the logout fails).
 * Live views opened on the login stay open (Kvex_StopRealPlay closes them)
 * but are no longer reopened when their stream breaks: a reopen already
 * inside the ONVIF client library is waited for (at most one open's time)
 * and what it opened is closed, so nothing is opened on the login once this
 * returns. Called from inside an alarm, connection or stream-exception
 * callback it does not wait (that open may be waiting for the callback), and
 * a reopen under way closes what it opened when it returns. From inside a
 * KvexStreamDataCallback it does nothing and returns 0.
 * Returns 1 on success, else 0. */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_Logout(int32_t loginHandle);

/* ---- Live view ---------------------------------------------------------- */

/* Opens the live stream of a channel. streamType 2, 3, 4 select the second
 * to fourth stream, anything else the first. The callback (may be null)
 * receives each delivery with userData; see KvexStreamDataCallback.
 * Returns the play handle (1 for the first view, then counting up; after
 * 2147483647 from 1 again, never one that an open view has) or 0. From
 * inside any callback of this library the play handle is returned at once
 * and the stream is opened a moment later on a thread of this library (see
 * KvexStreamDataCallback): the thread that runs the callback may be the one
 * that would carry the open. */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartRealPlay(int32_t loginHandle, int32_t channel,
                                                  int32_t streamType, uintptr_t reserved4,
                                                  KvexStreamDataCallback callback,
                                                  uintptr_t userData, uintptr_t reserved7);

/* Closes a live view. When it returns, no callback for the view will start,
 * and none is running unless the caller is inside one (a stop from inside
 * a KvexStreamDataCallback, whose stream is closed a moment later). Two
 * stops of one view at once close its stream once. Always returns 1, also
 * for unknown handles. */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_StopRealPlay(int32_t playHandle, uintptr_t reserved2,
                                                 uintptr_t reserved3);

/* ---- Device operations ------------------------------------------------- */

/* Sends a PTZ command to a device logged in to. passThrough goes unchanged
 * to the ONVIF client library (the open OnvifSDK reads it as the channel,
 * counted from 0; the stand-in ignores it). command is the interface's code
 * (table below); the library sends its own code with three values taken
 * from *param:
 *   param->param1  P1: for presets the preset number (1 to 255)
 *   param->param2  P2: for moves the speed; pan and tilt moves send
 *                  H = param2 / 2 + 1 (rounded toward zero), zoom moves
 *                  param2 itself
 *   param->param3  P3: passed on as the third value, always
 *   param->flag    passed on as the seventh value (the open OnvifSDK sends
 *                  Stop instead of a move when it is nonzero); for command
 *                  14 nonzero also selects the library's code 29, not 28
 * reserved5 to reserved7 and param->reserved are not read.
 *
 *   command  what it does, as the library's code   library code  values sent
 *     0      tilt up                                   0         H,  P1, P3
 *     1      tilt down                                 1         H,  P1, P3
 *     2      pan left                                  2         H,  P1, P3
 *     3      pan right                                 3         H,  P1, P3
 *     4      zoom in                                   8         P2, P1, P3
 *     5      zoom out                                  9         P2, P1, P3
 *     6      focus near                               10         P2, P1, P3
 *     7      focus far                                11         P2, P1, P3
 *     8      iris open                                12         P2, P1, P3
 *     9      iris close                               13         P2, P1, P3
 *    11      auto scan                                18         P2, P1, P3
 *    12      light                                    16         P2, P1, P3
 *    13      wiper                                    17         P2, P1, P3
 *    14      patrol (flag nonzero: patrol stop)   28 (29)        P1, P2, P3
 *    15      stop every move                          -1         P2, P1, P3
 *    32      up and left                               4         H,  H,  P3
 *    33      down and left                             6         H,  H,  P3
 *    34      up and right                              5         H,  H,  P3
 *    35      down and right                            7         H,  H,  P3
 *    37      set preset P1                            25         P1, P2, P3
 *    38      clear preset P1                          26         P1, P2, P3
 *    39      go to preset P1                          27         P1, P2, P3
 *    67      go to the home position                  34         P2, P1, P3
 *   any other code (10, 16 to 31, 36, 40 to 66, 68 and up, negatives): false
 *   at once, the device is not contacted and *param is not read.
 * What a code does is the ONVIF client library's; the words above are what
 * the stand-in and the open OnvifSDK do with it (the open one does not
 * support focus, iris, light, wiper, auto scan and patrol: false).
 * Returns true if the code is known and the device accepted it; a null
 * param gives false without contacting the device. */
KVEX_EXPORT bool KVEX_CDECL Kvex_SendPtzCtrl(int32_t loginHandle, int32_t passThrough,
                                             int32_t command, const PtzCtrlParam *param,
                                             uintptr_t reserved5, int32_t reserved6,
                                             uint8_t reserved7);

/* Searches the network. devices must hold KVEX_SEARCH_MAX_DEVICES records;
 * *count receives the number found (at most 100). searchArgument goes
 * unchanged to the ONVIF client library (the stand-in and the open
 * OnvifSDK ignore it; pass 0). Of each record found, as the stand-in and
 * the open OnvifSDK fill them:
 *   firstText     the device's address text, the value to log in with
 *   secondText    its name
 *   numericValue  the port of its device service, the second login value
 *   deviceKind    the library's device kind mapped to the interface's:
 *                 library 0, 1, 2, 3, 4, 5 give 1, 6, 2, 5, 7, 8; for any
 *                 other the field keeps what the application put there
 *                 (prefill it, e.g. with -1, to tell)
 *   userName      always "admin", cleared always 64 zero bytes
 *   initValue     the value of the latest Kvex_InitSDK
 * Returns true when the search succeeded (0 devices included); false, with
 * nothing written, when it failed (a library without device search fails
 * every call) or a pointer is null. Blocks for the length of the search. */
KVEX_EXPORT bool KVEX_CDECL Kvex_SearchDevice(DeviceSearchInfo *devices, int32_t *count,
                                              int32_t searchArgument);

/* Sets the device's clock to the host's current UTC time (date and time of
 * day, to the second). loginHandle is the value Kvex_LoginDevice returned.
 * Returns true when the device reported the new time written. */
KVEX_EXPORT bool KVEX_CDECL Kvex_SynDeviceTime(int32_t loginHandle);

/* ---- Inert functions ----------------------------------------------------
 * Accepted for the interface's sake; they ignore their arguments and fail at
 * once with the result given. */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_StartTalk(uintptr_t, uintptr_t, uintptr_t, uintptr_t);       /* 0 */
KVEX_EXPORT bool KVEX_CDECL Kvex_StopTalk(uintptr_t, uintptr_t);                                 /* false */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_SendTalkData(uintptr_t, uintptr_t, uintptr_t);              /* 0 */
KVEX_EXPORT bool KVEX_CDECL Kvex_GetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uintptr_t, uintptr_t, uint8_t);         /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_SetDevConfig(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t, uint8_t);                               /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_MakeKeyFrame(uintptr_t, uintptr_t, uintptr_t);                 /* false */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_QueryRecrodFile(uintptr_t, uintptr_t, uintptr_t);           /* 0 */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t);       /* 0 */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_DownLoadByRecordFile(uintptr_t, uintptr_t, uintptr_t,
                                                         uintptr_t, uintptr_t, uintptr_t);       /* 0 */
KVEX_EXPORT int32_t KVEX_CDECL Kvex_PlaybackByTime(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                                   uintptr_t, uintptr_t, uintptr_t);             /* 0 */
KVEX_EXPORT bool KVEX_CDECL Kvex_PlaybackControl(uintptr_t, uintptr_t, uintptr_t);              /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_PausePlayback(uintptr_t, uintptr_t, uintptr_t, uint8_t);       /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_StopPlayback(uintptr_t, uintptr_t, uintptr_t);                 /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_StopDownLoad(uintptr_t, uintptr_t, uintptr_t);                 /* false */
KVEX_EXPORT bool KVEX_CDECL Kvex_SeekPlayBack(uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                              uintptr_t);                                        /* false */
/* These three never create the library's state. */
KVEX_EXPORT bool KVEX_CDECL Kvex_IoControl(void);                                                /* false */
KVEX_EXPORT bool KVEX_CDECL KVEX_InitP2PServerAddress(void);                                     /* false */
KVEX_EXPORT bool KVEX_CDECL KVEX_MouseClick(void);                                               /* false */

#ifdef __cplusplus
}
#endif

#endif /* KVEX_ONVIF_H */
