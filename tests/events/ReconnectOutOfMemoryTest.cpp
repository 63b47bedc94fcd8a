// Out of memory in the reconnect machinery: while a device's reopen is in
// its steps, every allocation the adapter's own code makes on the threads
// that reopen and close streams fails for a while. Whatever step that
// throws in, the device is not written off: once memory is back it is
// retried and its views come back.
//
// This program replaces the global allocation functions. An allocation
// fails only while armed, on a thread that has called ONVIF_SDK_StartRealPlay
// or ONVIF_SDK_StopRealPlay (a call hook marks it; the test's main thread
// excepted), and only when it is made from the adapter's own library (not
// the stand-in's, not the C++ runtime's).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "AdapterTest.h"
#include "GuardedAdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "OnvifValues.h"

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_failed{0};
std::thread::id g_mainThread;
thread_local bool tl_reconnectThread = false;
void *g_adapterBase = nullptr;  // load address of the adapter's library

void markCaller(int32_t, uintptr_t) {
    if (std::this_thread::get_id() != g_mainThread)
        tl_reconnectThread = true;
}

bool fromAdapter(const void *caller) {
    Dl_info info{};
    return g_adapterBase != nullptr && dladdr(caller, &info) != 0 &&
           info.dli_fbase == g_adapterBase;
}

bool shouldFail(const void *caller) {
    if (!g_armed.load(std::memory_order_relaxed) || !tl_reconnectThread || !fromAdapter(caller))
        return false;
    g_failed.fetch_add(1);
    return true;
}

}  // namespace

void *operator new(size_t size) {
    if (shouldFail(__builtin_return_address(0)))
        throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (shouldFail(__builtin_return_address(0)))
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}
// GCC sees these frees through the replaced operator new, which takes its
// memory from malloc, and calls them mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using kvextest::eventually;
using kvextest::reopenedStreamOf;
using kvextest::startResult;
using kvextest::startsOn;
using kvextest::StreamDataRecorder;
using std::chrono::milliseconds;

constexpr int32_t kStart = ONVIF_STANDIN_OP_START_REAL_PLAY;
constexpr int32_t kStop = ONVIF_STANDIN_OP_STOP_REAL_PLAY;
constexpr int32_t kLoginA = 0x1001;

bool resumes(int32_t channel, StreamDataRecorder &view, milliseconds limit) {
    const size_t before = view.count();
    return eventually(
        [&] {
            if (const uint32_t stream = reopenedStreamOf(channel))
                OnvifStandIn_FireStreamData(stream, 0, 0xD, 1, 0);
            return view.count() > before;
        },
        limit);
}

class ReconnectOutOfMemoryTest : public kvextest::GuardedAdapterTest {
protected:
    void SetUp() override {
        g_mainThread = std::this_thread::get_id();
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&Kvex_InitSDK), &info) != 0)
            g_adapterBase = info.dli_fbase;
        ASSERT_NE(g_adapterBase, nullptr);
        g_failed.store(0);
        GuardedAdapterTest::SetUp();
        OnvifStandIn_SetCallHook(kStart, &markCaller, 0);
        OnvifStandIn_SetCallHook(kStop, &markCaller, 0);
    }
    void TearDown() override {
        g_armed.store(false);
        GuardedAdapterTest::TearDown();
    }
};

TEST_F(ReconnectOutOfMemoryTest, ADeviceWhoseReopenRanOutOfMemoryIsRetriedLater) {
    StreamDataRecorder first, second;
    ASSERT_EQ(first.start(kLoginA, 1), 1);
    ASSERT_EQ(second.start(kLoginA, 2), 2);
    // The first view's stream breaks; the library's close of it is held, so
    // the device's reopen is in its steps ...
    OnvifStandIn_HoldNextCall(kStop);
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(0), ONVIF_SDK_REASON_REOPEN, 0), 1);
    ASSERT_TRUE(eventually([] { return OnvifStandIn_CountCalls(kStop) == 1; }));
    // ... when the second view's stream breaks too, and is taken in.
    ASSERT_EQ(OnvifStandIn_FireStreamDisconnect(startResult(1), ONVIF_SDK_REASON_REOPEN, 0), 1);
    std::this_thread::sleep_for(milliseconds(300));
    // Memory runs out on the reconnect threads as the close returns, and
    // stays out until the device's reopen has gone into the library (and a
    // moment after), or for a second if it never does.
    g_armed.store(true);
    OnvifStandIn_ReleaseHeld(kStop);
    eventually([] { return startsOn(kLoginA) >= 3; }, milliseconds(1000));
    std::this_thread::sleep_for(milliseconds(100));
    g_armed.store(false);
    ASSERT_GT(g_failed.load(), 0) << "no allocation of the adapter's reconnect steps was reached";
    // Memory is back: the device is retried and both views come back.
    EXPECT_TRUE(eventually([] { return startsOn(kLoginA) >= 3; }, milliseconds(5000)))
        << "the device was never retried after running out of memory";
    EXPECT_TRUE(resumes(1, first, milliseconds(5000))) << "the first view was left dead";
    EXPECT_TRUE(resumes(2, second, milliseconds(5000))) << "the second view was left dead";
    EXPECT_TRUE(exceptions.calls().empty());
}

}  // namespace
