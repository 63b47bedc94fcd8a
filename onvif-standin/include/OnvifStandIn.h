/*
 * Control interface of the stand-in ONVIF client library.
 *
 * The stand-in implements the ONVIF_SDK_ operations that the adapter
 * imports. Tests (never the adapter) use this interface to script what those
 * operations answer, read back what they were told (the journal), and make
 * the library call its registered handlers from threads of its own, as the
 * real library does.
 *
 * Until the first OnvifStandIn_Reset the stand-in plays a virtual camera
 * network; OnvifStandIn_Reset switches it to scripted mode for good. The
 * network reads the file that the environment variable ONVIF_STANDIN_CONFIG
 * names at each ONVIF_SDK_Init; when that file cannot be read or parsed,
 * ONVIF_SDK_Init returns 0 (the reason, with the file's line, on stderr) and
 * the network stays off. That failed Init is how a host program learns of a
 * bad configuration: through the adapter, Kvex_InitSDK returns false.
 *
 * Handler registrations. ONVIF_SDK_SetDisconnectCB takes two kinds of
 * handler through one operation and tells them apart by position: the first
 * registration after an ONVIF_SDK_Init is the stream-disconnect handler, the
 * second (and any later one) the connection handler. Each ONVIF_SDK_Init
 * starts that count afresh and keeps the handlers registered before it until
 * a registration replaces them, so a caller that registers both again after
 * every Init never has a handler of the wrong kind in a slot, and notices
 * keep reaching the old (same-kind) handlers until then.
 *
 * All functions are thread-safe and use the C default convention.
 */
#ifndef ONVIF_STAND_IN_H
#define ONVIF_STAND_IN_H

#include <stdint.h>

#include "OnvifSDK.h"

#if defined(_WIN32)
#  if defined(ONVIF_STANDIN_BUILDING)
#    define ONVIF_STANDIN_API __declspec(dllexport)
#  else
#    define ONVIF_STANDIN_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ONVIF_STANDIN_API __attribute__((visibility("default")))
#else
#  define ONVIF_STANDIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Operation identifiers: the ordinal of each operation; SetDisconnectCB,
 * imported by name, has its own number. */
enum {
    ONVIF_STANDIN_OP_INIT = 1,
    ONVIF_STANDIN_OP_UNINIT = 2,
    ONVIF_STANDIN_OP_LOGIN = 6,
    ONVIF_STANDIN_OP_LOGOUT = 7,
    ONVIF_STANDIN_OP_ACTIVATE_LOGIN = 8,
    ONVIF_STANDIN_OP_SET_EVENT_CB = 10,
    ONVIF_STANDIN_OP_GET_CONFIG = 14,
    ONVIF_STANDIN_OP_SET_CONFIG = 18,
    ONVIF_STANDIN_OP_PTZ_CONTROL = 22,
    ONVIF_STANDIN_OP_START_REAL_PLAY = 23,
    ONVIF_STANDIN_OP_STOP_REAL_PLAY = 24,
    ONVIF_STANDIN_OP_SEARCH_DEVICE = 39,
    ONVIF_STANDIN_OP_SET_DISCONNECT_CB = 100
};

/* ---- Scripting --------------------------------------------------------- */

/* Scripted mode with a clean slate: no scripts, an empty journal, no
 * handlers, no open streams, stack-fault count 0. Waits for running jobs. */
ONVIF_STANDIN_API void OnvifStandIn_Reset(void);

/* Every later call of op answers value (unless a queued value is left). */
ONVIF_STANDIN_API void OnvifStandIn_SetResult(int32_t op, int32_t value);
/* The next `count` calls of op answer these values in order, then the fixed
 * result (or the default) again. */
ONVIF_STANDIN_API void OnvifStandIn_QueueResults(int32_t op, const int32_t *values, int32_t count);
/* Unscripted answers: Login and StartRealPlay hand out fresh handles
 * (0x1001, 0x1002, ... and 0x5001, 0x5002, ...); everything else answers 1. */

/* The next call of op, once entered in the journal, waits before it answers
 * until OnvifStandIn_ReleaseHeld(op) (or OnvifStandIn_Reset): lets a test act
 * while the library is inside that call. */
ONVIF_STANDIN_API void OnvifStandIn_HoldNextCall(int32_t op);
ONVIF_STANDIN_API void OnvifStandIn_ReleaseHeld(int32_t op);

/* The next ONVIF_SDK_StartRealPlay that opens a stream reports that stream
 * broken with `reason` (on a stand-in thread, waited for) before it returns:
 * a stream that breaks before its caller has even seen its handle. */
ONVIF_STANDIN_API void OnvifStandIn_BreakNextOpen(int32_t reason);
/* The next ONVIF_SDK_StartRealPlay that opens a stream delivers one
 * stream-data call for it (data, length, the handler and user data of that
 * start) on a stand-in thread, and waits for that delivery to return before
 * it returns: a camera that sends media before its caller has seen the
 * handle. With OnvifStandIn_BreakNextOpen on the same open, the delivery comes
 * first. */
ONVIF_STANDIN_API void OnvifStandIn_DeliverNextOpen(uintptr_t data, uintptr_t length);
/* While on (nonzero), an unscripted ONVIF_SDK_StartRealPlay hands out the
 * most recently stopped stream handle again before a fresh one. */
ONVIF_STANDIN_API void OnvifStandIn_ReuseStreamHandles(int32_t on);
/* A device that is away: while set, ONVIF_SDK_StartRealPlay with this login
 * handle blocks for blockMs (0: not at all) and then answers 0, without
 * using the script. A negative blockMs brings the device back. */
ONVIF_STANDIN_API void OnvifStandIn_SetLoginAway(int32_t loginHandle, int32_t blockMs);

/* ONVIF_SDK_SearchDevice copies up to maxRecords of these records into the
 * caller's array and stores reportedCount through the count pointer.
 * Without a script it writes nothing. */
ONVIF_STANDIN_API void OnvifStandIn_SetSearchResult(const ONVIF_SDK_DeviceInfo *records,
                                              int32_t recordCount, int32_t reportedCount);
/* ONVIF_SDK_GetConfig copies these bytes (up to the block size) into the
 * caller's block and stores their length. Without a script it writes nothing. */
ONVIF_STANDIN_API void OnvifStandIn_SetConfigBytes(const void *bytes, int32_t size);

/* ---- Journal ----------------------------------------------------------- */

#define ONVIF_STANDIN_MAX_ARGS 8
typedef struct OnvifStandInCall {
    int32_t op;
    int32_t argCount;
    uint64_t args[ONVIF_STANDIN_MAX_ARGS]; /* as passed; pointers as addresses */
    int64_t result;                     /* what the stand-in answered */
    int32_t blockCount;                 /* copies of blocks passed by address */
} OnvifStandInCall;

ONVIF_STANDIN_API int32_t OnvifStandIn_CallCount(void);
/* Copies call `index` (0 = oldest) into *out; 0 if there is no such call. */
ONVIF_STANDIN_API int32_t OnvifStandIn_GetCall(int32_t index, OnvifStandInCall *out);
/* Index of the nth (0-based) call of op, or -1. */
ONVIF_STANDIN_API int32_t OnvifStandIn_FindCall(int32_t op, int32_t nth);
ONVIF_STANDIN_API int32_t OnvifStandIn_CountCalls(int32_t op);
/* Copy `block` of call `index`, taken when the call came in (for
 * SearchDevice and GetConfig block 1 is the count or length it pointed to;
 * for Login block 0 is the pointer-sized value at its last argument). Copies
 * at most bufferSize bytes; returns the block's full size, -1 if none. */
ONVIF_STANDIN_API int32_t OnvifStandIn_GetCallBlock(int32_t index, int32_t block, void *buffer,
                                              int32_t bufferSize);

/* ---- Order around calls ------------------------------------------------ */

/* Every call of op runs hook(op, user) on the caller's thread, inside the
 * call: as soon as it is entered in the journal, before the operation does
 * anything else (before ONVIF_SDK_UnInit shuts the handlers down, before a
 * held call waits). A null hook removes op's hook; OnvifStandIn_Reset removes
 * all. Lets a test look at, or act on, the caller's state while the library
 * is being called. */
typedef void (*OnvifStandInCallHook)(int32_t op, uintptr_t user);
ONVIF_STANDIN_API void OnvifStandIn_SetCallHook(int32_t op, OnvifStandInCallHook hook, uintptr_t user);

/* 1 if call `index` had returned (its answer was entered) before call
 * `laterIndex` came in; 0 if it was still running then, or came in later,
 * or either index is unknown. */
ONVIF_STANDIN_API int32_t OnvifStandIn_ReturnedBefore(int32_t index, int32_t laterIndex);

/* ---- Handlers ----------------------------------------------------------
 * Each Fire runs the registered handler on a new thread of the stand-in and
 * waits for it. Returns 1 if a handler ran, 0 if none was registered (or the
 * library was shut down). */
#define ONVIF_STANDIN_NULL_USER 1u      /* pass null user data instead */
#define ONVIF_STANDIN_EVEN_IF_CLOSED 2u /* stream data: also for a stopped stream */

ONVIF_STANDIN_API int32_t OnvifStandIn_FireEvent(int32_t loginHandle, const ONVIF_SDK_EventInfo *event,
                                           uint32_t flags);
ONVIF_STANDIN_API int32_t OnvifStandIn_FireStreamDisconnect(uint32_t streamHandle, int32_t reason,
                                                      uint32_t flags);
ONVIF_STANDIN_API int32_t OnvifStandIn_FireConnection(uintptr_t first, uintptr_t second,
                                                uintptr_t third, uint32_t flags);
/* Uses the handler and user data given with the ONVIF_SDK_StartRealPlay
 * that opened streamHandle. */
ONVIF_STANDIN_API int32_t OnvifStandIn_FireStreamData(uint32_t streamHandle, int32_t ignored,
                                                uintptr_t data, uintptr_t length,
                                                uint32_t flags);
/* Starts a thread that delivers `count` stream-data calls for streamHandle,
 * with data firstData, firstData + 1, ... and the given length; returns a
 * job id for OnvifStandIn_WaitJob. Deliveries stop early when the stream is
 * stopped (unless ONVIF_STANDIN_EVEN_IF_CLOSED). */
ONVIF_STANDIN_API int32_t OnvifStandIn_BeginStreamData(uint32_t streamHandle, uintptr_t firstData,
                                                 uintptr_t length, int32_t count,
                                                 uint32_t flags);
/* Waits for a job; returns how many deliveries it made, -1 for an unknown id. */
ONVIF_STANDIN_API int32_t OnvifStandIn_WaitJob(int32_t job);

/* Whether a stream handle is open (started and not stopped) in the stand-in. */
ONVIF_STANDIN_API int32_t OnvifStandIn_StreamOpen(uint32_t streamHandle);

/* ---- Calling-convention checks ----------------------------------------
 * On 32-bit x86 every handler call compares the stack pointer before and
 * after: a handler that does not remove exactly its arguments is counted. */
ONVIF_STANDIN_API int32_t OnvifStandIn_StackChecked(void); /* 1 where checks exist */
ONVIF_STANDIN_API int32_t OnvifStandIn_StackFaults(void);
/* 32-bit x86 only: calls fn with the 4-byte arguments pushed last to first
 * and stores in *removed how many bytes of them the callee took off the
 * stack (0 for caller-cleans, 4 * argCount for callee-cleans). Returns the
 * callee's 32-bit result register. Elsewhere returns 0 and stores -1. */
ONVIF_STANDIN_API uint32_t OnvifStandIn_CallChecked(const void *fn, const uint32_t *args,
                                              int32_t argCount, int32_t *removed);

/* ---- Journal bounds ----------------------------------------------------
 * The journal keeps the newest ONVIF_STANDIN_JOURNAL_CAPACITY calls, and no
 * more of them than fit ONVIF_STANDIN_JOURNAL_BLOCK_BYTES of block copies
 * (a call's own copies are at most 1 MiB a block); past either cap the
 * oldest calls are dropped first. A call keeps its index for good: indices
 * and OnvifStandIn_CallCount count every call since OnvifStandIn_Reset, dropped
 * ones too, and so does OnvifStandIn_CountCalls. A dropped call reads as
 * unknown: OnvifStandIn_GetCall answers 0, OnvifStandIn_GetCallBlock -1 and
 * OnvifStandIn_ReturnedBefore 0 for it, and OnvifStandIn_FindCall -1 for the nth
 * call of an op once that call is dropped. No test that reads the journal
 * comes near the caps; a test that makes calls in a loop bounded only by
 * time would otherwise grow it without end. */
#define ONVIF_STANDIN_JOURNAL_CAPACITY 131072
#define ONVIF_STANDIN_JOURNAL_BLOCK_BYTES (32u * 1024u * 1024u)
/* How many calls were dropped from the journal since OnvifStandIn_Reset. */
ONVIF_STANDIN_API int32_t OnvifStandIn_DroppedCalls(void);

/* ---- Failures inside the library --------------------------------------
 * The next call of op, once entered in the journal (and its hook run),
 * throws std::bad_alloc inside the stand-in, as an allocation failing there
 * would. The operation catches it and answers its failure result, 0, which
 * its journal entry shows; nothing else of the call is done. Once per call
 * to this function; OnvifStandIn_Reset forgets it. */
ONVIF_STANDIN_API void OnvifStandIn_ThrowNextCall(int32_t op);

#ifdef __cplusplus
}
#endif

#endif
