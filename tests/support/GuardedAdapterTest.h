// Test fixture for the reconnect and callback tests: an initialised adapter
// with a stream-exception recorder registered (the library reopens a broken
// stream only for an application that has one). After each test, calls the
// test held in the stand-in are released, the call hook on
// ONVIF_SDK_StartRealPlay is removed, and the shutdown is held to the hang
// deadline (HangGuard.h) before AdapterTest's own checks.
#ifndef KVEX_TESTS_GUARDED_ADAPTER_TEST_H
#define KVEX_TESTS_GUARDED_ADAPTER_TEST_H

#include "AdapterTest.h"
#include "HangGuard.h"
#include "Recorders.h"

namespace kvextest {

class GuardedAdapterTest : public InitialisedAdapterTest {
protected:
    void SetUp() override {
        InitialisedAdapterTest::SetUp();
        exceptions.registerSelf();
    }
    void TearDown() override {
        OnvifStandIn_ReleaseHeld(ONVIF_STANDIN_OP_START_REAL_PLAY);
        OnvifStandIn_ReleaseHeld(ONVIF_STANDIN_OP_STOP_REAL_PLAY);
        OnvifStandIn_SetCallHook(ONVIF_STANDIN_OP_START_REAL_PLAY, nullptr, 0);
        withinDeadline("Kvex_UnInitSDK at the end of the test", [] { Kvex_UnInitSDK(); });
        AdapterTest::TearDown();
    }
    StreamExceptionRecorder exceptions;
};

}  // namespace kvextest

#endif
