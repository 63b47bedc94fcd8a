// Test fixture: a clean stand-in library and no adapter before each test;
// after each test the adapter is shut down and the stand-in must not have
// seen a handler leave the stack displaced.
#ifndef KVEX_TESTS_ADAPTER_TEST_H
#define KVEX_TESTS_ADAPTER_TEST_H

#include <gtest/gtest.h>

#include "KvexOnvif.h"
#include "OnvifStandIn.h"

namespace kvextest {

// The three message callbacks as the type Kvex_SetMessageCallback takes.
inline KvexMessageCallback asMessageCallback(KvexAlarmCallback f) {
    return reinterpret_cast<KvexMessageCallback>(f);
}
inline KvexMessageCallback asMessageCallback(KvexDisconnectCallback f) {
    return reinterpret_cast<KvexMessageCallback>(f);
}
inline KvexMessageCallback asMessageCallback(KvexStreamExceptionCallback f) {
    return reinterpret_cast<KvexMessageCallback>(f);
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Kvex_UnInitSDK();
        OnvifStandIn_Reset();
    }
    void TearDown() override {
        Kvex_UnInitSDK();
        EXPECT_EQ(OnvifStandIn_StackFaults(), 0)
            << "a handler did not remove exactly its own arguments";
        OnvifStandIn_Reset();
    }
};

// The same, with the library initialised (and its handlers registered).
class InitialisedAdapterTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(Kvex_InitSDK(0));
    }
};

}  // namespace kvextest

#endif
