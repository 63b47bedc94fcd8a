// PTZ commands as the ONVIF client library receives them: the translation
// of every interface code, the arrangement of the record's values, the flag,
// and the codes that never reach the library.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AdapterTest.h"
#include "Journal.h"

namespace {

using kvextest::AdapterTest;
using kvextest::asInt32;
using kvextest::callsOf;

// What a value argument carries: H is (P2 / 2) + 1.
enum Value { H, P1, P2, P3 };

struct PtzRow {
    int32_t command;
    int32_t libraryCode;  // with the flag byte 0
    Value first, second, third;
};

// The interface's command table, as the device vendor documents it.
const PtzRow kRows[] = {
    {0, 0, H, P1, P3},    {1, 1, H, P1, P3},    {2, 2, H, P1, P3},    {3, 3, H, P1, P3},
    {4, 8, P2, P1, P3},   {5, 9, P2, P1, P3},   {6, 10, P2, P1, P3},  {7, 11, P2, P1, P3},
    {8, 12, P2, P1, P3},  {9, 13, P2, P1, P3},  {11, 18, P2, P1, P3}, {12, 16, P2, P1, P3},
    {13, 17, P2, P1, P3}, {14, 28, P1, P2, P3}, {15, -1, P2, P1, P3}, {32, 4, H, H, P3},
    {33, 6, H, H, P3},    {34, 5, H, H, P3},    {35, 7, H, H, P3},    {37, 25, P1, P2, P3},
    {38, 26, P1, P2, P3}, {39, 27, P1, P2, P3}, {67, 34, P2, P1, P3},
};

bool inTable(int32_t command) {
    return std::any_of(std::begin(kRows), std::end(kRows),
                       [command](const PtzRow &row) { return row.command == command; });
}

// Record values that differ from each other and from H, so a swap shows.
constexpr int32_t kP1 = 1000003;
constexpr int32_t kP2 = 20;  // H = 11
constexpr int32_t kH = 11;
constexpr int32_t kP3 = -70001;
constexpr int32_t kLogin = static_cast<int32_t>(0x80001234u);
constexpr int32_t kPassThrough = -7;

PtzCtrlParam record(int32_t p1, int32_t p2, int32_t p3, uint8_t flag) {
    PtzCtrlParam param;
    std::memset(&param, 0xA5, sizeof param);
    param.param1 = p1;
    param.param2 = p2;
    param.param3 = p3;
    param.flag = flag;
    return param;
}

int32_t valueOf(Value v) {
    switch (v) {
    case H: return kH;
    case P1: return kP1;
    case P2: return kP2;
    case P3: return kP3;
    }
    return 0;
}

// The one PTZControl call of the journal; fails the test if there is not
// exactly one.
OnvifStandInCall onlyPtzCall() {
    const auto calls = callsOf(ONVIF_STANDIN_OP_PTZ_CONTROL);
    EXPECT_EQ(calls.size(), 1u) << "exactly one library call per command";
    return calls.empty() ? OnvifStandInCall{} : calls.front();
}

class PtzRowTest : public AdapterTest, public ::testing::WithParamInterface<PtzRow> {};

// Each row with the flag 0 and with nonzero flags: the code (28 turning into
// 29 for a nonzero flag), the three values in their places, the flag widened
// with zero bits, and the login handle and pass-through value unchanged.
TEST_P(PtzRowTest, SendsTheRowsCodeAndValues) {
    const PtzRow row = GetParam();
    for (uint8_t flag : {uint8_t{0}, uint8_t{1}, uint8_t{0xC3}}) {
        OnvifStandIn_Reset();
        const PtzCtrlParam param = record(kP1, kP2, kP3, flag);
        EXPECT_TRUE(Kvex_SendPtzCtrl(kLogin, kPassThrough, row.command, &param, 0, 0, 0));

        const OnvifStandInCall call = onlyPtzCall();
        const int32_t code = (row.libraryCode == 28 && flag != 0) ? 29 : row.libraryCode;
        SCOPED_TRACE("command " + std::to_string(row.command) + ", flag " +
                     std::to_string(flag));
        EXPECT_EQ(call.argCount, 7);
        EXPECT_EQ(asInt32(call.args[0]), kLogin);
        EXPECT_EQ(asInt32(call.args[1]), kPassThrough);
        EXPECT_EQ(asInt32(call.args[2]), code);
        EXPECT_EQ(asInt32(call.args[3]), valueOf(row.first));
        EXPECT_EQ(asInt32(call.args[4]), valueOf(row.second));
        EXPECT_EQ(asInt32(call.args[5]), valueOf(row.third));
        EXPECT_EQ(asInt32(call.args[6]), static_cast<int32_t>(flag));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, PtzRowTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PtzRow> &info) {
                             return "command" + std::to_string(info.param.command);
                         });

// Every code outside the table, whatever the record holds (or without one),
// gives false without any library call. Scanned over a wide range so that a
// row the table must not have would show, plus the extremes.
TEST_F(AdapterTest, CodesOutsideTheTableMakeNoCall) {
    const PtzCtrlParam param = record(kP1, kP2, kP3, 1);
    std::vector<int32_t> codes = {INT32_MIN, INT32_MIN + 1, -1000, 1000, 0x10000, INT32_MAX};
    for (int32_t code = -64; code <= 256; ++code)
        codes.push_back(code);
    int32_t outside = 0;
    for (int32_t code : codes) {
        if (inTable(code))
            continue;
        ++outside;
        EXPECT_FALSE(Kvex_SendPtzCtrl(kLogin, kPassThrough, code, &param, 1, 2, 3)) << code;
        EXPECT_FALSE(Kvex_SendPtzCtrl(kLogin, kPassThrough, code, nullptr, 1, 2, 3)) << code;
    }
    EXPECT_GT(outside, 280);
    for (int32_t named : {10, 36, 40, -1, 68})
        EXPECT_FALSE(inTable(named)) << named << " is among the codes checked above";
    EXPECT_EQ(OnvifStandIn_CallCount(), 0);
}

TEST_F(AdapterTest, KnownCommandWithoutARecordMakesNoCall) {
    for (const PtzRow &row : kRows)
        EXPECT_FALSE(Kvex_SendPtzCtrl(kLogin, kPassThrough, row.command, nullptr, 0, 0, 0))
            << row.command;
    EXPECT_EQ(OnvifStandIn_CallCount(), 0);
}

// H = (P2 / 2) + 1 with division toward zero, for a command that sends H
// first (0) and one that sends it twice (32).
TEST_F(AdapterTest, HalfValueTruncatesTowardZero) {
    const struct {
        int32_t p2, h;
    } cases[] = {{0, 1},   {1, 1},   {2, 2},   {7, 4},
                 {255, 128}, {-1, 1}, {-2, 0},  {-3, 0},
                 {INT32_MAX, 1073741824}, {INT32_MIN, -1073741823}};
    for (const auto &c : cases) {
        for (int32_t command : {0, 32}) {
            OnvifStandIn_Reset();
            const PtzCtrlParam param = record(kP1, c.p2, kP3, 0);
            EXPECT_TRUE(Kvex_SendPtzCtrl(kLogin, kPassThrough, command, &param, 0, 0, 0));
            const OnvifStandInCall call = onlyPtzCall();
            EXPECT_EQ(asInt32(call.args[3]), c.h) << "P2 " << c.p2 << ", command " << command;
            EXPECT_EQ(asInt32(call.args[4]), command == 32 ? c.h : kP1)
                << "P2 " << c.p2 << ", command " << command;
        }
    }
}

// The fifth to seventh arguments of the export, the record's bytes 12 to 19
// and its padding after the flag change nothing of the call.
TEST_F(AdapterTest, UnusedArgumentsAndRecordBytesHaveNoEffect) {
    struct Variant {
        uintptr_t fifth;
        int32_t sixth;
        uint8_t seventh;
        uint8_t reservedFill;
        uint8_t paddingFill;
    };
    const Variant variants[] = {
        {0, 0, 0, 0x00, 0x00},
        {0xFFFFFFFFu, -1, 0xFF, 0xFF, 0xFF},
        {0x12345678u, 0x7FFFFFFF, 1, 0x5A, 0x3C},
    };
    for (const PtzRow &row : kRows) {
        std::vector<OnvifStandInCall> sent;
        for (const Variant &v : variants) {
            OnvifStandIn_Reset();
            PtzCtrlParam param = record(kP1, kP2, kP3, 0x11);
            std::memset(param.reserved, v.reservedFill, sizeof param.reserved);
            std::memset(param.padding, v.paddingFill, sizeof param.padding);
            EXPECT_TRUE(Kvex_SendPtzCtrl(kLogin, kPassThrough, row.command, &param, v.fifth,
                                         v.sixth, v.seventh));
            sent.push_back(onlyPtzCall());
        }
        for (size_t i = 1; i < sent.size(); ++i)
            for (int a = 0; a < 7; ++a)
                EXPECT_EQ(sent[i].args[a], sent[0].args[a])
                    << "command " << row.command << ", argument " << a << ", variant " << i;
    }
}

// A record that ends right after its flag byte is enough: nothing past
// byte 20 is read (the sanitizer build would catch a read).
TEST_F(AdapterTest, RecordIsReadNoFurtherThanTheFlag) {
    constexpr size_t kShortRecord = offsetof(PtzCtrlParam, flag) + 1;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[kShortRecord]);
    std::memset(bytes.get(), 0, kShortRecord);
    const int32_t values[3] = {kP1, kP2, kP3};
    std::memcpy(bytes.get(), values, sizeof values);
    bytes[kShortRecord - 1] = 1;
    const auto *param = reinterpret_cast<const PtzCtrlParam *>(bytes.get());
    EXPECT_TRUE(Kvex_SendPtzCtrl(kLogin, kPassThrough, 14, param, 0, 0, 0));
    const OnvifStandInCall call = onlyPtzCall();
    EXPECT_EQ(asInt32(call.args[2]), 29);
    EXPECT_EQ(asInt32(call.args[3]), kP1);
    EXPECT_EQ(asInt32(call.args[4]), kP2);
    EXPECT_EQ(asInt32(call.args[5]), kP3);
}

TEST_F(AdapterTest, AnyNonzeroLibraryResultIsSuccess) {
    const struct {
        int32_t libraryResult;
        bool expected;
    } cases[] = {{1, true}, {-1, true}, {INT32_MIN, true}, {0x7FFFFFFF, true}, {0, false}};
    const PtzCtrlParam param = record(kP1, kP2, kP3, 0);
    for (const auto &c : cases) {
        OnvifStandIn_Reset();
        OnvifStandIn_SetResult(ONVIF_STANDIN_OP_PTZ_CONTROL, c.libraryResult);
        EXPECT_EQ(Kvex_SendPtzCtrl(kLogin, kPassThrough, 4, &param, 0, 0, 0), c.expected)
            << c.libraryResult;
        EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_PTZ_CONTROL), 1) << "no retry";
    }
}

}  // namespace
