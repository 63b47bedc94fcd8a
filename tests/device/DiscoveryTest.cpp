// Device search: what the ONVIF client library is asked, and the bytes of
// the application's array afterwards, compared whole against a pre-filled
// pattern with the expected fields written over it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "AdapterTest.h"
#include "Journal.h"

namespace {

using kvextest::AdapterTest;
using kvextest::asInt32;
using kvextest::blockOf;
using kvextest::callsOf;

constexpr size_t kAppRecord = 420;
constexpr size_t kAppRecords = 100;
constexpr size_t kLibRecord = 720;
constexpr int32_t kUntouchedCount = 0x5EEDBEEF;

// The application's 100 records, pre-filled with a pattern that is never 0
// and differs from byte to byte, so that a stray or shifted write shows.
struct AppArray {
    std::vector<uint8_t> bytes;
    AppArray() : bytes(kAppRecord * kAppRecords) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(1 + (i * 37) % 251);
    }
    DeviceSearchInfo *records() { return reinterpret_cast<DeviceSearchInfo *>(bytes.data()); }
    uint8_t *at(size_t record, size_t offset) { return &bytes[record * kAppRecord + offset]; }
};

// One library record: every byte the conversion must not read is noise.
struct LibDevice {
    int32_t kind;
    std::string first;   // up to 96 bytes
    std::string second;  // up to 160 bytes
    int32_t value;
};

ONVIF_SDK_DeviceInfo libRecord(const LibDevice &d) {
    ONVIF_SDK_DeviceInfo r;
    std::memset(&r, 0xEE, sizeof r);
    auto *bytes = reinterpret_cast<uint8_t *>(&r);
    std::memcpy(bytes + 128, &d.kind, 4);
    std::memcpy(bytes + 324, d.first.c_str(), d.first.size() + 1);
    std::memcpy(bytes + 420, d.second.c_str(), d.second.size() + 1);
    std::memcpy(bytes + 580, &d.value, 4);
    return r;
}

// A library text field of 20 or more characters continues with noise; the
// first 16 bytes are all that may arrive.
std::string text(size_t length, char base) {
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s.push_back(static_cast<char>(base + static_cast<char>(i % 26)));
    return s;
}

int32_t mappedKind(int32_t libraryKind, bool &mapped) {
    const int32_t table[][2] = {{0, 1}, {1, 6}, {2, 2}, {3, 5}, {4, 7}, {5, 8}};
    for (const auto &row : table)
        if (row[0] == libraryKind) {
            mapped = true;
            return row[1];
        }
    mapped = false;
    return 0;
}

// The expected image of one application record after conversion.
void applyExpected(AppArray &expected, size_t i, const LibDevice &d, int32_t initValue) {
    auto boundedText = [&](size_t offset, const std::string &s) {
        std::memset(expected.at(i, offset), 0, 16);
        std::memcpy(expected.at(i, offset), s.data(), std::min<size_t>(s.size(), 16));
    };
    bool mapped = false;
    const int32_t kind = mappedKind(d.kind, mapped);
    if (mapped)
        std::memcpy(expected.at(i, 268), &kind, 4);
    std::memcpy(expected.at(i, 272), &initValue, 4);
    boundedText(64, d.first);
    boundedText(228, d.second);
    std::memcpy(expected.at(i, 96), "admin", 6);
    std::memset(expected.at(i, 160), 0, 64);
    std::memcpy(expected.at(i, 224), &d.value, 4);
}

void expectSameBytes(const AppArray &actual, const AppArray &expected) {
    int mismatches = 0;
    for (size_t i = 0; i < actual.bytes.size() && mismatches < 10; ++i) {
        if (actual.bytes[i] != expected.bytes[i]) {
            ++mismatches;
            ADD_FAILURE() << "record " << i / kAppRecord << ", byte " << i % kAppRecord
                          << ": " << int(actual.bytes[i]) << ", expected "
                          << int(expected.bytes[i]);
        }
    }
}

// Scripts `devices` with `reported` as the count, searches, and checks the
// result, the count and every byte of the array.
void searchAndCheck(const std::vector<LibDevice> &devices, int32_t reported, int32_t initValue,
                    bool expectedResult, int32_t expectedCount) {
    std::vector<ONVIF_SDK_DeviceInfo> lib;
    for (const LibDevice &d : devices)
        lib.push_back(libRecord(d));
    OnvifStandIn_SetSearchResult(lib.data(), static_cast<int32_t>(lib.size()), reported);

    AppArray actual, expected;
    for (int32_t i = 0; i < expectedCount; ++i)
        applyExpected(expected, static_cast<size_t>(i), devices[static_cast<size_t>(i)],
                      initValue);
    int32_t count = kUntouchedCount;
    EXPECT_EQ(Kvex_SearchDevice(actual.records(), &count, 0), expectedResult);
    EXPECT_EQ(count, expectedResult ? expectedCount : kUntouchedCount);
    expectSameBytes(actual, expected);
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_SEARCH_DEVICE), 1);
}

std::vector<LibDevice> numberedDevices(size_t n) {
    std::vector<LibDevice> devices;
    for (size_t i = 0; i < n; ++i)
        devices.push_back({static_cast<int32_t>(i % 6), "cam-" + std::to_string(i),
                           "10.0.0." + std::to_string(i), static_cast<int32_t>(8000 + i)});
    return devices;
}

struct CountCase {
    const char *name;
    size_t scripted;   // records the library fills
    int32_t reported;  // count the library reports
    bool result;
    int32_t count;     // count the application receives
};

class SearchCountTest : public AdapterTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SearchCountTest, ConvertsReportedRecordsAndLeavesTheRest) {
    const CountCase c = GetParam();
    searchAndCheck(numberedDevices(c.scripted), c.reported, 0, c.result, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SearchCountTest,
    ::testing::Values(CountCase{"none", 0, 0, true, 0},
                      CountCase{"failed", 2, -1, false, 0},
                      CountCase{"veryNegative", 2, INT32_MIN, false, 0},
                      CountCase{"three", 5, 3, true, 3},
                      CountCase{"one", 1, 1, true, 1},
                      CountCase{"exactlyHundred", 100, 100, true, 100},
                      // The array holds 100: the first 100 are converted and
                      // 100 is what the application is told.
                      CountCase{"aboveHundred", 150, 150, true, 100},
                      CountCase{"farAboveHundred", 100, INT32_MAX, true, 100}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return info.param.name; });

// A library that fails without touching the count: 0 devices, true.
TEST_F(AdapterTest, SearchThatWritesNothingFindsNoDevices) {
    AppArray actual;
    const AppArray expected;
    int32_t count = kUntouchedCount;
    EXPECT_TRUE(Kvex_SearchDevice(actual.records(), &count, 0));
    EXPECT_EQ(count, 0);
    expectSameBytes(actual, expected);
}

// Texts of 15, 16, 20 and 0 characters in either field, paired so that a
// swap of the two texts shows.
TEST_F(AdapterTest, TextsAreCopiedBoundedTo16Bytes) {
    const std::vector<LibDevice> devices = {
        {0, text(15, 'a'), text(16, 'A'), 1},
        {0, text(16, 'b'), text(20, 'B'), 2},
        {0, text(20, 'c'), text(0, 'C'), 3},
        {0, text(0, 'd'), text(15, 'D'), 4},
        {0, text(95, 'e'), text(159, 'E'), 5},
    };
    searchAndCheck(devices, static_cast<int32_t>(devices.size()), 0, true,
                   static_cast<int32_t>(devices.size()));

    // Spelled out for two of them: the 15-character text keeps its zero,
    // the 16-character one has none inside the field.
    OnvifStandIn_Reset();
    std::vector<ONVIF_SDK_DeviceInfo> lib = {libRecord(devices[0])};
    OnvifStandIn_SetSearchResult(lib.data(), 1, 1);
    AppArray actual;
    int32_t count = 0;
    ASSERT_TRUE(Kvex_SearchDevice(actual.records(), &count, 0));
    EXPECT_EQ(std::memcmp(actual.at(0, 64), "abcdefghijklmno\0", 16), 0);
    EXPECT_EQ(std::memcmp(actual.at(0, 228), "ABCDEFGHIJKLMNOP", 16), 0);
    EXPECT_EQ(*actual.at(0, 244), AppArray().bytes[244]) << "no zero written after the field";
}

// Kinds 0 to 5 are mapped; 6, -1 and the extremes leave the field as the
// application had it and change nothing else of the conversion.
TEST_F(AdapterTest, DeviceKindsAreMappedOrLeftAlone) {
    const struct {
        int32_t library;
        bool mapped;
        int32_t interface;
    } kinds[] = {{0, true, 1},  {1, true, 6},  {2, true, 2},  {3, true, 5},
                 {4, true, 7},  {5, true, 8},  {6, false, 0}, {-1, false, 0},
                 {INT32_MIN, false, 0}, {INT32_MAX, false, 0}};
    std::vector<LibDevice> devices;
    for (const auto &k : kinds)
        devices.push_back({k.library, "kind", std::to_string(k.library), k.library});
    searchAndCheck(devices, static_cast<int32_t>(devices.size()), 0, true,
                   static_cast<int32_t>(devices.size()));

    // Read back directly as well: the independent table above against the field.
    OnvifStandIn_Reset();
    std::vector<ONVIF_SDK_DeviceInfo> lib;
    for (const LibDevice &d : devices)
        lib.push_back(libRecord(d));
    OnvifStandIn_SetSearchResult(lib.data(), static_cast<int32_t>(lib.size()),
                              static_cast<int32_t>(lib.size()));
    AppArray actual;
    const AppArray pattern;
    int32_t count = 0;
    ASSERT_TRUE(Kvex_SearchDevice(actual.records(), &count, 0));
    for (size_t i = 0; i < devices.size(); ++i) {
        if (kinds[i].mapped)
            EXPECT_EQ(actual.records()[i].deviceKind, kinds[i].interface) << kinds[i].library;
        else
            EXPECT_EQ(std::memcmp(actual.at(i, 268), &pattern.bytes[i * kAppRecord + 268], 4), 0)
                << kinds[i].library;
    }
}

// The init value is the one of the latest Kvex_InitSDK, also when that one
// failed, and 0 on a fresh adapter.
TEST_F(AdapterTest, InitValueOfTheLatestInitIsCopiedIntoEveryRecord) {
    const auto devices = numberedDevices(4);
    searchAndCheck(devices, 4, 0, true, 4);  // no Kvex_InitSDK yet

    OnvifStandIn_Reset();
    EXPECT_TRUE(Kvex_InitSDK(7));
    OnvifStandIn_SetResult(ONVIF_STANDIN_OP_INIT, 0);
    EXPECT_FALSE(Kvex_InitSDK(42));
    searchAndCheck(devices, 4, 42, true, 4);

    OnvifStandIn_Reset();
    EXPECT_TRUE(Kvex_InitSDK(-5));
    searchAndCheck(devices, 4, -5, true, 4);

    Kvex_UnInitSDK();  // a fresh adapter starts from 0 again
    OnvifStandIn_Reset();
    searchAndCheck(devices, 4, 0, true, 4);
}

// The library receives a zeroed array of 100 records, 100, a count of 0 and
// the search argument unchanged.
TEST_F(AdapterTest, SearchAsksForAtMost100RecordsInAZeroedArray) {
    AppArray actual;
    int32_t count = 0;
    for (int32_t argument : {0, 3000, -1, INT32_MIN}) {
        OnvifStandIn_Reset();
        ASSERT_TRUE(Kvex_SearchDevice(actual.records(), &count, argument));
        const auto calls = callsOf(ONVIF_STANDIN_OP_SEARCH_DEVICE);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argCount, 4);
        EXPECT_NE(calls[0].args[0], 0u);
        EXPECT_NE(calls[0].args[0], reinterpret_cast<uintptr_t>(actual.records()))
            << "the library writes into the adapter's own array";
        EXPECT_EQ(asInt32(calls[0].args[1]), 100);
        EXPECT_NE(calls[0].args[2], 0u);
        EXPECT_NE(calls[0].args[2], reinterpret_cast<uintptr_t>(&count));
        EXPECT_EQ(asInt32(calls[0].args[3]), argument);

        const auto records = blockOf(ONVIF_STANDIN_OP_SEARCH_DEVICE, 0, 0);
        ASSERT_EQ(records.size(), 100 * kLibRecord);
        EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](uint8_t b) { return b == 0; }));
        const auto countBlock = blockOf(ONVIF_STANDIN_OP_SEARCH_DEVICE, 0, 1);
        ASSERT_EQ(countBlock.size(), 4u);
        int32_t countSeen = -1;
        std::memcpy(&countSeen, countBlock.data(), 4);
        EXPECT_EQ(countSeen, 0);
    }
}

TEST_F(AdapterTest, NullArrayOrCountIsRefusedBeforeTheSearch) {
    std::vector<ONVIF_SDK_DeviceInfo> lib = {libRecord({0, "x", "y", 1})};
    OnvifStandIn_SetSearchResult(lib.data(), 1, 1);
    AppArray actual;
    const AppArray pattern;
    int32_t count = kUntouchedCount;
    EXPECT_FALSE(Kvex_SearchDevice(nullptr, &count, 0));
    EXPECT_EQ(count, kUntouchedCount);
    EXPECT_FALSE(Kvex_SearchDevice(actual.records(), nullptr, 0));
    expectSameBytes(actual, pattern);
    EXPECT_FALSE(Kvex_SearchDevice(nullptr, nullptr, 0));
    EXPECT_EQ(OnvifStandIn_CountCalls(ONVIF_STANDIN_OP_SEARCH_DEVICE), 0);
}

}  // namespace
