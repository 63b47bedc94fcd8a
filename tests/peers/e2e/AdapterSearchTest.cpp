// Kvex_SearchDevice through the adapter and the open OnvifSDK against the
// emulator's WS-Discovery answers, only inside a network namespace whose
// one interface is the loopback with multicast routed to it (made by
// in-loopback-namespace.sh --multicast; the test refuses to search
// anywhere else). The cameras found are then logged in to as found.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ifaddrs.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Emulator.h"
#include "KvexOnvif.h"

namespace {

bool onlyLoopback() {
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return false;
    std::set<std::string> names;
    for (ifaddrs *i = all; i != nullptr; i = i->ifa_next)
        names.insert(i->ifa_name);
    freeifaddrs(all);
    return names == std::set<std::string>{"lo"};
}

std::string field(const char (&text)[16]) { return std::string(text, strnlen(text, sizeof text)); }

TEST(AdapterSearch, FindsTheCamerasAndTheirRecordsLogIn) {
    if (!onlyLoopback())
        GTEST_SKIP() << "not inside a loopback-only network namespace: no search";
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "OnvifStandIn_Reset"), nullptr) << "the stand-in OnvifSDK is loaded";
    peers::Emulator emulator({"address=127.0.0.95 name=Gate port=8080 channels=1 motion_period_ms=-1",
                              "address=127.0.0.96 name=Garage-East port=8081 channels=1 motion_period_ms=-1"},
                             {"--discovery"});
    ASSERT_TRUE(emulator.ready());
    ASSERT_TRUE(Kvex_InitSDK(0x1234));
    std::vector<DeviceSearchInfo> records(KVEX_SEARCH_MAX_DEVICES);
    std::memset(records.data(), 0xAB, records.size() * sizeof(DeviceSearchInfo));
    int32_t count = -5;
    ASSERT_TRUE(Kvex_SearchDevice(records.data(), &count, 800));
    ASSERT_EQ(count, 2);
    std::vector<std::pair<std::string, std::string>> found;
    for (int i = 0; i < count; ++i) {
        const DeviceSearchInfo &r = records[static_cast<size_t>(i)];
        found.emplace_back(field(r.firstText), field(r.secondText));
        EXPECT_EQ(r.initValue, 0x1234);
        EXPECT_EQ(r.deviceKind, 1) << "the library's camera kind 0, as the adapter maps it";
        EXPECT_STREQ(r.userName, "admin");
        LoginOutputRecord out{};
        static const char user[] = "admin", password[] = "admin";
        const std::string address = field(r.firstText);
        const int32_t login = Kvex_LoginDevice(reinterpret_cast<uintptr_t>(address.c_str()),
                                               static_cast<uintptr_t>(r.numericValue),
                                               reinterpret_cast<uintptr_t>(user),
                                               reinterpret_cast<uintptr_t>(password), &out, 0);
        EXPECT_NE(login, 0) << address << ":" << r.numericValue;
        EXPECT_EQ(Kvex_Logout(login), 1);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.95", "Gate"},
                                                                        {"127.0.0.96", "Garage-East"}}));
    EXPECT_EQ(records[2].initValue, static_cast<int32_t>(0xABABABAB)) << "a record past the count was written";
    Kvex_UnInitSDK();
}

}  // namespace
