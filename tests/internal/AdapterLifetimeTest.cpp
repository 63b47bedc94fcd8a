// When the adapter exists: what the interface cannot show.
#include <thread>
#include <vector>

#include "AdapterTest.h"
#include "adapter/CDeviceAdapter.h"

namespace {

using kvextest::AdapterTest;

TEST_F(AdapterTest, ThreeInertExportsNeverCreateTheAdapter) {
    ASSERT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
    EXPECT_FALSE(Kvex_IoControl());
    EXPECT_FALSE(KVEX_InitP2PServerAddress());
    EXPECT_FALSE(KVEX_MouseClick());
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
}

TEST_F(AdapterTest, AnyOtherExportCreatesTheAdapterThatLaterCallsUse) {
    ASSERT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
    EXPECT_EQ(Kvex_StartTalk(0, 0, 0, 0), 0);
    CDeviceAdapter *created = CDeviceAdapter::CurrentAdapter();
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(Kvex_InitSDK(3));
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), created);
    Kvex_UnInitSDK();
    EXPECT_EQ(CDeviceAdapter::CurrentAdapter(), nullptr);
}

TEST_F(AdapterTest, SimultaneousFirstCallsShareOneAdapter) {
    for (int round = 0; round < 20; ++round) {
        Kvex_UnInitSDK();
        std::vector<CDeviceAdapter *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = CDeviceAdapter::GetAdapter(); });
        for (auto &t : threads)
            t.join();
        for (CDeviceAdapter *a : seen)
            EXPECT_EQ(a, CDeviceAdapter::CurrentAdapter());
    }
}

}  // namespace
