// Time synchronisation: the read of the time block, the seven UTC fields
// written into it from the clock, and the write. Run once against the real
// clock (bracketing each call) and, on Linux, again under frozen clocks in a
// zone ahead of UTC (see UtcClock.h and the test registration).
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "AdapterTest.h"
#include "Journal.h"
#include "UtcClock.h"

namespace {

using kvextest::AdapterTest;
using kvextest::asInt32;
using kvextest::blockOf;
using kvextest::callsOf;
using kvextest::int32At;
using kvextest::UtcClock;
using kvextest::UtcFields;

constexpr size_t kBlock = 96;
constexpr size_t kFieldsBegin = 40;
constexpr size_t kFieldsEnd = 68;

// The block of the latest SetConfig call.
std::vector<uint8_t> sentBlock() {
    const int32_t n = OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_SET_CONFIG);
    return n > 0 ? blockOf(ONVIF_STANDIN_OP_SET_CONFIG, n - 1, 0) : std::vector<uint8_t>{};
}

UtcFields fieldsOf(const std::vector<uint8_t> &block) {
    if (block.size() != kBlock) {
        ADD_FAILURE() << "sent block has " << block.size() << " bytes";
        return {};
    }
    // year, month, day, day of week, hour, minute, second at 40 ... 64
    return UtcFields{int32At(block, 40), int32At(block, 44), int32At(block, 48),
                     int32At(block, 52), int32At(block, 56), int32At(block, 60),
                     int32At(block, 64)};
}

// One Kvex_SynDeviceTime, bracketed by the clock; returns its result and
// leaves the sent block in `sent`.
bool synchronise(const UtcClock &clock, int32_t login, std::vector<uint8_t> &sent) {
    bool result = false;
    clock.expectSentNow([&] {
        result = Kvex_SynDeviceTime(login);
        sent = sentBlock();
        return fieldsOf(sent);
    });
    return result;
}

// Read with code 1 into a zeroed 96-byte block and a length of 0; then
// write with code 3, 96 and 5000. Login handles go through unchanged.
TEST_F(AdapterTest, TimeSyncReadsThenWritesTheTimeBlock) {
    const UtcClock clock;
    for (int32_t login : {0x1001, static_cast<int32_t>(0x80000001u), 0, -1}) {
        OnvifStandIn_Reset();
        std::vector<uint8_t> sent;
        EXPECT_TRUE(synchronise(clock, login, sent));

        const auto calls = kvextest::allCalls();
        ASSERT_EQ(calls.size(), 2u);
        const OnvifStandInCall &read = calls[0], &write = calls[1];
        ASSERT_EQ(read.op, ONVIF_STANDIN_OP_GET_CONFIG);
        EXPECT_EQ(read.argCount, 6);
        EXPECT_EQ(asInt32(read.args[0]), login);
        EXPECT_EQ(asInt32(read.args[1]), 1);
        EXPECT_EQ(asInt32(read.args[2]), 0);
        EXPECT_NE(read.args[3], 0u);
        EXPECT_EQ(asInt32(read.args[4]), 96);
        EXPECT_NE(read.args[5], 0u);
        const auto readBlock = blockOf(ONVIF_STANDIN_OP_GET_CONFIG, 0, 0);
        ASSERT_EQ(readBlock.size(), kBlock);
        EXPECT_TRUE(std::all_of(readBlock.begin(), readBlock.end(),
                                [](uint8_t b) { return b == 0; }))
            << "the block is zero before the read";
        const auto length = blockOf(ONVIF_STANDIN_OP_GET_CONFIG, 0, 1);
        ASSERT_EQ(length.size(), 4u);
        EXPECT_EQ(int32At(length, 0), 0) << "the returned length starts at 0";

        ASSERT_EQ(write.op, ONVIF_STANDIN_OP_SET_CONFIG);
        EXPECT_EQ(write.argCount, 5);
        EXPECT_EQ(asInt32(write.args[0]), login);
        EXPECT_EQ(asInt32(write.args[1]), 3);
        EXPECT_EQ(write.args[2], read.args[3]) << "the block that was read is sent";
        EXPECT_EQ(asInt32(write.args[3]), 96);
        EXPECT_EQ(asInt32(write.args[4]), 5000);
    }
}

// The write is made whatever the read gave; only the write decides.
TEST_F(AdapterTest, TimeSyncResultIsTheWritesResult) {
    const UtcClock clock;
    const struct {
        int32_t readResult, writeResult;
        bool expected;
    } cases[] = {{1, 1, true},  {0, 1, true},   {1, 0, false},       {0, 0, false},
                 {-1, -1, true}, {0, INT32_MIN, true}, {INT32_MAX, 0, false}};
    for (const auto &c : cases) {
        OnvifStandIn_Reset();
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_GET_CONFIG, c.readResult);
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_SET_CONFIG, c.writeResult);
        std::vector<uint8_t> sent;
        EXPECT_EQ(synchronise(clock, 0x1001, sent), c.expected)
            << "read " << c.readResult << ", write " << c.writeResult;
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_GET_CONFIG), 1);
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_SET_CONFIG), 1) << "no retry";
    }
}

// Outside offsets 40 to 67 the block goes back as the read left it: the
// bytes the library filled, and zero where it wrote nothing (a failed or a
// short read).
TEST_F(AdapterTest, TimeSyncSendsBackWhatTheReadLeftOutsideTheFields) {
    const UtcClock clock;
    std::vector<uint8_t> filled(kBlock);
    for (size_t i = 0; i < kBlock; ++i)
        filled[i] = static_cast<uint8_t>(0x80 + i);
    const struct {
        const char *name;
        size_t scriptedBytes;  // 0: the read writes nothing
        int32_t readResult;
    } cases[] = {{"full read", kBlock, 1},
                 {"short read", 50, 1},
                 {"read that filled the block but failed", kBlock, 0},
                 {"failed read that wrote nothing", 0, 0}};
    for (const auto &c : cases) {
        OnvifStandIn_Reset();
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_GET_CONFIG, c.readResult);
        if (c.scriptedBytes > 0)
            OnvifStandIn_SetConfigBytes(filled.data(), static_cast<int32_t>(c.scriptedBytes));
        std::vector<uint8_t> sent;
        EXPECT_TRUE(synchronise(clock, 0x1001, sent)) << c.name;
        ASSERT_EQ(sent.size(), kBlock) << c.name;
        for (size_t i = 0; i < kBlock; ++i) {
            if (i >= kFieldsBegin && i < kFieldsEnd)
                continue;
            const uint8_t expected = i < c.scriptedBytes ? filled[i] : 0;
            EXPECT_EQ(sent[i], expected) << c.name << ", byte " << i;
        }
    }
}

// Under a fixed clock: the host's own zone is ahead of UTC, yet the fields
// are the UTC ones (checked by every test above); this one shows that the
// zone really differs, so the run is the case it claims to be.
TEST_F(AdapterTest, TimeSyncIgnoresTheHostsTimeZone) {
    const UtcClock clock;
    const char *localHour = std::getenv("KVEX_TEST_LOCAL_HOUR");
    if (!clock.fixed() || localHour == nullptr)
        GTEST_SKIP() << "runs only under a fixed clock with a known local hour";
    const int expectedLocal = std::atoi(localHour);
    EXPECT_EQ(kvextest::localHourNow(), expectedLocal) << "host clock in its own zone";
    std::vector<uint8_t> sent;
    EXPECT_TRUE(synchronise(clock, 0x1001, sent));
    EXPECT_NE(fieldsOf(sent).hour, expectedLocal);
    EXPECT_EQ(fieldsOf(sent).hour, clock.fixedFields()->hour);
}

}  // namespace
