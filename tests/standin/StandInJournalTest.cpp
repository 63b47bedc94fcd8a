// The stand-in's journal past its caps: the oldest calls are dropped and
// counted, every call keeps its index, and the counts stay exact. The calls
// are made on the stand-in's operations directly (scripted mode).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "OnvifSDK.h"
#include "OnvifStandIn.h"

namespace {

class StandInJournal : public ::testing::Test {
protected:
    void SetUp() override { OnvifStandIn_Reset(); }
    void TearDown() override { OnvifStandIn_Reset(); }
};

TEST_F(StandInJournal, PastItsCapacityTheOldestCallsAreDroppedAndCounted) {
    constexpr int32_t kCapacity = ONVIF_STANDIN_JOURNAL_CAPACITY;
    constexpr int32_t kPast = 100;  // logouts past the capacity
    ASSERT_EQ(ONVIF_SDK_ActivateLogin(7), 1);  // index 0, dropped first
    for (int32_t i = 0; i < kCapacity + kPast - 1; ++i)
        ONVIF_SDK_Logout(i);
    const int32_t total = kCapacity + kPast;
    const int32_t dropped = total - kCapacity;

    EXPECT_EQ(OnvifStandIn_CallCount(), total);
    EXPECT_EQ(OnvifStandIn_DroppedCalls(), dropped);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_ACTIVATE_LOGIN), 1);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_LOGOUT), total - 1);

    // Dropped calls read as unknown.
    OnvifStandInCall call{};
    EXPECT_EQ(OnvifStandIn_GetCall(0, &call), 0);
    EXPECT_EQ(OnvifStandIn_GetCall(dropped - 1, &call), 0);
    EXPECT_EQ(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_ACTIVATE_LOGIN, 0), -1);
    EXPECT_EQ(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGOUT, dropped - 2), -1);
    EXPECT_EQ(OnvifStandIn_ReturnedBefore(dropped - 1, dropped), 0);

    // Kept calls keep the index they had when they came in: logout i is
    // call i + 1.
    for (const int32_t nth : {dropped - 1, dropped + 5, total - 2}) {
        SCOPED_TRACE(nth);
        const int32_t index = OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGOUT, nth);
        EXPECT_EQ(index, nth + 1);
        ASSERT_EQ(OnvifStandIn_GetCall(index, &call), 1);
        EXPECT_EQ(call.op, ONVIF_STANDIN_OP_LOGOUT);
        EXPECT_EQ(call.args[0], static_cast<uint64_t>(nth));
        EXPECT_EQ(call.result, 1);
    }
    EXPECT_EQ(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGOUT, total - 1), -1);  // no such call
    EXPECT_EQ(OnvifStandIn_ReturnedBefore(dropped, total - 1), 1);
    EXPECT_EQ(OnvifStandIn_ReturnedBefore(total - 1, dropped), 0);

    // A reset starts the count afresh.
    OnvifStandIn_Reset();
    EXPECT_EQ(OnvifStandIn_DroppedCalls(), 0);
    ASSERT_EQ(ONVIF_SDK_Logout(1), 1);
    EXPECT_EQ(OnvifStandIn_FindCall(ONVIF_STANDIN_OP_LOGOUT, 0), 0);
}

TEST_F(StandInJournal, BlockCopiesAreKeptWithinTheirByteCap) {
    // Each SetConfig leaves a copy of its whole block (1 MiB) in the journal.
    constexpr int32_t kBlockBytes = 1 << 20;
    constexpr int32_t kKept = static_cast<int32_t>(ONVIF_STANDIN_JOURNAL_BLOCK_BYTES / kBlockBytes);
    constexpr int32_t kCalls = kKept + 8;
    std::vector<uint8_t> block(kBlockBytes);
    for (int32_t i = 0; i < kCalls; ++i) {
        block[0] = static_cast<uint8_t>(i);
        ONVIF_SDK_SetConfig(0x1001, 3, block.data(), kBlockBytes, 0);
    }
    EXPECT_EQ(OnvifStandIn_CallCount(), kCalls);
    EXPECT_EQ(OnvifStandIn_DroppedCalls(), kCalls - kKept);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_SET_CONFIG), kCalls);
    EXPECT_EQ(OnvifStandIn_GetCallBlock(kCalls - kKept - 1, 0, nullptr, 0), -1);
    for (const int32_t index : {kCalls - kKept, kCalls - 1}) {
        SCOPED_TRACE(index);
        uint8_t first = 0xFF;
        EXPECT_EQ(OnvifStandIn_GetCallBlock(index, 0, &first, 1), kBlockBytes);
        EXPECT_EQ(first, static_cast<uint8_t>(index));
    }
}

}  // namespace
