// Test fixture: a clean stand-in library and no adapter before each test;
// after each test the adapter is shut down and the stand-in must not have
// seen a handler leave the stack displaced.
#ifndef KVEX_TESTS_ADAPTER_TEST_H
#define KVEX_TESTS_ADAPTER_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "KvexOnvif.h"
#include "OnvifStandIn.h"

namespace kvextest {

// The calls of one operation that the journal keeps, oldest first: one walk
// over the journal (a search per call would cost the square of its length).
inline std::vector<OnvifStubCall> callsOf(int32_t op) {
    std::vector<OnvifStubCall> calls;
    const int32_t count = OnvifStub_CallCount();
    for (int32_t index = OnvifStub_DroppedCalls(); index < count; ++index) {
        OnvifStubCall call{};
        if (OnvifStub_GetCall(index, &call) != 0 && call.op == op)
            calls.push_back(call);
    }
    return calls;
}

// Every call in the journal, oldest first.
inline std::vector<OnvifStubCall> allCalls() {
    std::vector<OnvifStubCall> calls(static_cast<size_t>(OnvifStub_CallCount()));
    for (size_t i = 0; i < calls.size(); ++i)
        OnvifStub_GetCall(static_cast<int32_t>(i), &calls[i]);
    return calls;
}

// Copy of block `block` of the nth call of op.
inline std::vector<uint8_t> blockOf(int32_t op, int32_t nth, int32_t block) {
    const int32_t index = OnvifStub_FindCall(op, nth);
    const int32_t size = OnvifStub_GetCallBlock(index, block, nullptr, 0);
    if (size < 0)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    OnvifStub_GetCallBlock(index, block, bytes.data(), size);
    return bytes;
}

// The little-endian 32-bit value at a byte offset.
inline int32_t int32At(const void *bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t *>(bytes) + offset, sizeof value);
    return value;
}
inline int32_t int32At(const std::vector<uint8_t> &bytes, size_t offset) {
    return int32At(bytes.data(), offset);
}

inline int32_t asInt32(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }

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
        OnvifStub_Reset();
    }
    void TearDown() override {
        Kvex_UnInitSDK();
        EXPECT_EQ(OnvifStub_StackFaults(), 0)
            << "a handler did not remove exactly its own arguments";
        OnvifStub_Reset();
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
