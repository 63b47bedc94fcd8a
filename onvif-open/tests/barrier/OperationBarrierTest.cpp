// Allocation failures inside the open library's operations: each gives the
// operation's failure result at its C interface, and the library goes on
// working. Under Wine an exception that left OnvifSDK.dll could not reach
// any catch in its caller: it ended the process.
//
// This program replaces the global allocation functions (the array forms
// use these). The library's
// objects are linked into it (as into test_onvif_open), so the replacement
// reaches them on Windows too; the shipped library has no such switch.
// While a test refuses, every allocation on the test's thread fails; the
// fake device's threads and the library's own threads allocate as usual.
// ONVIF_SDK_SearchDevice is left out: it probes by multicast.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

#include "FakeDevice.h"
#include "OnvifSDK.h"
#include "TestSupport.h"

namespace {

thread_local bool t_refuse = false;
std::atomic<int> g_refused{0};

bool refuseNow() {
    if (!t_refuse)
        return false;
    g_refused.fetch_add(1);
    return true;
}

}  // namespace

void *operator new(size_t size) {
    if (refuseNow())
        throw std::bad_alloc();
    if (void *p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    if (refuseNow())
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

// A call made while every allocation of this thread fails.
struct Refused {
    int64_t result = -1;
    bool threw = false;  // an exception came out of the operation
    int refusals = 0;    // allocations refused during the call
};

Refused refusing(const std::function<int64_t()> &call) {
    Refused r;
    const int before = g_refused.load();
    t_refuse = true;
    try {
        r.result = call();
    } catch (...) {
        r.threw = true;
    }
    t_refuse = false;
    r.refusals = g_refused.load() - before;
    return r;
}

// The fake device's port, and a login made on it.
struct Device {
    uint16_t port;
    int32_t login;
};

struct OperationRow {
    const char *name;
    std::function<int64_t(const Device &)> call;
    bool succeedsHere;  // nonzero once allocations work again
};

uint8_t g_block[96];
int32_t g_length;
ONVIF_SDK_PlayRequest g_request;

// The operations that allocate before they answer (the others have nothing
// that could throw). The device's stream address leads nowhere, so a start
// fails either way.
const OperationRow kOperations[] = {
    {"Login", [](const Device &d) { return int64_t{loginTo(d.port)}; }, true},
    {"GetConfig",
     [](const Device &d) { return ONVIF_SDK_GetConfig(d.login, 1, 0, g_block, sizeof g_block, &g_length); },
     true},
    {"SetConfig", [](const Device &d) { return ONVIF_SDK_SetConfig(d.login, 3, g_block, sizeof g_block, 5000); },
     true},
    {"PTZControl", [](const Device &d) { return ONVIF_SDK_PTZControl(d.login, 0, 34, 0, 0, 0, 0); }, true},
    {"ActivateLogin", [](const Device &d) { return ONVIF_SDK_ActivateLogin(d.login); }, true},
    {"StartRealPlay",
     [](const Device &d) {
         return static_cast<int64_t>(ONVIF_SDK_StartRealPlay(d.login, &g_request, nullptr, nullptr));
     },
     false},
    // Last: it ends the login.
    {"UnInit", [](const Device &) { return ONVIF_SDK_UnInit(); }, true},
};

class OperationBarrier : public ::testing::Test {
protected:
    void SetUp() override {
        shortTimeouts();
        ONVIF_SDK_Init();
        login = loginTo(device.port());
        ASSERT_NE(login, 0);
        ASSERT_EQ(ONVIF_SDK_GetConfig(login, 1, 0, g_block, sizeof g_block, &g_length), 1);
    }
    void TearDown() override { ONVIF_SDK_UnInit(); }
    FakeDevice device;
    int32_t login = 0;
};

TEST_F(OperationBarrier, AnAllocationFailingInsideAnOperationGivesItsFailureResult) {
    const Device target{device.port(), login};
    for (const OperationRow &row : kOperations) {
        SCOPED_TRACE(row.name);
        const auto call = [&] { return row.call(target); };
        const Refused r = refusing(call);
        EXPECT_FALSE(r.threw) << "an exception left the operation";
        EXPECT_GT(r.refusals, 0) << "no allocation was refused: the row tests nothing";
        EXPECT_EQ(r.result, 0);
        if (row.succeedsHere) {
            EXPECT_NE(call(), 0) << "the library no longer works";
        }
    }
}

}  // namespace
