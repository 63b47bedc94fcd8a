// Allocation failures where the interface meets the outside: an export
// returns its failure result and closes what it opened; a handler on a
// library thread drops what it cannot handle. Neither lets an exception out
// (through a C frame on the library's thread that would end the process).
//
// This program replaces the global allocation functions, so that a test can
// make chosen allocations fail.
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <thread>

#include "AdapterTest.h"
#include "Journal.h"
#include "Recorders.h"
#include "StreamDataRecorder.h"
#include "live/PlaySession.h"

namespace {

// 0: nothing fails. Otherwise allocations of exactly this size on the main
// thread fail (once), or, with kOffMain, every allocation on another thread.
std::atomic<size_t> g_failSize{0};
std::atomic<bool> g_failOffMain{false};
std::atomic<int> g_failed{0};
std::thread::id g_mainThread;

constexpr size_t kPlayTableNode =
    sizeof(std::_Rb_tree_node<std::pair<const int32_t, kvex::PlaySession>>);

bool shouldFail(size_t size) {
    if (g_failOffMain.load() && std::this_thread::get_id() != g_mainThread) {
        g_failed.fetch_add(1);
        return true;
    }
    size_t wanted = g_failSize.load();
    if (wanted != 0 && size == wanted && std::this_thread::get_id() == g_mainThread &&
        g_failSize.compare_exchange_strong(wanted, 0)) {
        g_failed.fetch_add(1);
        return true;
    }
    return false;
}

}  // namespace

void *operator new(size_t size) {
    if (shouldFail(size))
        throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (shouldFail(size))
        return nullptr;
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

using kvextest::eventually;
using kvextest::startResult;
using kvextest::stopCalledFor;
using kvextest::StreamDataRecorder;

class AllocationFailureTest : public kvextest::InitialisedAdapterTest {
protected:
    void SetUp() override {
        g_mainThread = std::this_thread::get_id();
        g_failed.store(0);
        InitialisedAdapterTest::SetUp();
    }
    void TearDown() override {
        g_failSize.store(0);
        g_failOffMain.store(false);
        InitialisedAdapterTest::TearDown();
    }
};

TEST_F(AllocationFailureTest, AStartThatCannotStoreItsViewClosesTheStreamAndFails) {
    StreamDataRecorder view;
    g_failSize.store(kPlayTableNode);
    int32_t handle = -1;
    EXPECT_NO_THROW(handle = view.start(0x1001, 1));
    ASSERT_EQ(g_failed.load(), 1) << "the play table's allocation was not reached";
    EXPECT_EQ(handle, 0);
    const uint32_t opened = startResult(0);
    ASSERT_NE(opened, 0u);
    EXPECT_TRUE(stopCalledFor(opened)) << "the opened stream was left open";
    EXPECT_EQ(OnvifStandIn_StreamOpen(opened), 0);
    // Nothing was used up: the next start is view 1.
    EXPECT_EQ(view.start(0x1001, 1), 1);
}

TEST_F(AllocationFailureTest, AHandlerThatRunsOutOfMemoryDropsTheNotice) {
    kvextest::AlarmRecorder alarms;
    alarms.registerSelf();
    const ONVIF_SDK_EventInfo motion{3, 4, 0};
    g_failOffMain.store(true);
    // The alarm state of a new login needs memory, on the library's thread.
    EXPECT_EQ(OnvifStandIn_FireEvent(0x1001, &motion, 0), 1);
    g_failOffMain.store(false);
    EXPECT_GT(g_failed.load(), 0);
    EXPECT_TRUE(alarms.calls().empty());
    // Still alive, and the next event goes through.
    EXPECT_EQ(OnvifStandIn_FireEvent(0x1001, &motion, 0), 1);
    ASSERT_EQ(alarms.calls().size(), 1u);
    EXPECT_EQ(alarms.calls()[0].states, kvextest::statesWith({3}));
}

}  // namespace
