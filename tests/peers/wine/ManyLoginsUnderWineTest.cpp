// Many logins under Wine: KvexOnvif.dll through the open OnvifSDK.dll
// against every camera of the emulator's READY line (run-with-emulator.py
// gives it in EMULATOR_READY; the ctest entry starts 64). Every login
// succeeds from eight application threads at once, and with all of them in
// (each with its connection watch and its event subscription's pull under
// way) Kvex_UnInitSDK returns within a generous bound. The process's thread
// count with every login in is printed and recorded as a test property.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "KvexOnvif.h"

namespace {

constexpr int kCameras = 64;
constexpr int kLoginThreads = 8;
// Kvex_UnInitSDK with every login in: the watches and subscriptions end as
// their loop does; a pull waiting for its long poll must not hold it.
constexpr int kUnInitBoundMs = 2000;

struct Camera {
    std::string address;
    int port = 0;
};

// Each camera's "address" and the "port" after it, in the READY line's order.
std::vector<Camera> camerasOfReadyLine() {
    std::vector<Camera> cameras;
    const char *ready = std::getenv("EMULATOR_READY");
    if (ready == nullptr)
        return cameras;
    const std::string text = ready;
    const std::string addressKey = "\"address\": \"", portKey = "\"port\": ";
    for (size_t at = text.find(addressKey); at != std::string::npos; at = text.find(addressKey, at)) {
        at += addressKey.size();
        const size_t end = text.find('"', at);
        const size_t port = text.find(portKey, end);
        if (end == std::string::npos || port == std::string::npos)
            break;
        cameras.push_back(Camera{text.substr(at, end - at), std::atoi(text.c_str() + port + portKey.size())});
    }
    return cameras;
}

int threadsOfThisProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

void KVEX_STDCALL onAlarm(int32_t, int32_t, const uint8_t *, int32_t, uintptr_t user) {
    ++*reinterpret_cast<std::atomic<int> *>(user);
}

TEST(ManyLoginsUnderWine, EveryLoginSucceedsAndUnInitReturnsPromptly) {
    const std::vector<Camera> cameras = camerasOfReadyLine();
    ASSERT_EQ(cameras.size(), static_cast<size_t>(kCameras)) << "EMULATOR_READY with every camera";
    ASSERT_TRUE(Kvex_InitSDK(0));
    std::atomic<int> alarms{0};
    Kvex_SetMessageCallback(KVEX_MSG_ALARM, reinterpret_cast<KvexMessageCallback>(&onAlarm),
                            reinterpret_cast<uintptr_t>(&alarms));
    const int threadsBefore = threadsOfThisProcess();
    std::vector<int32_t> logins(cameras.size(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kLoginThreads; ++t) {
        threads.emplace_back([&, t] {
            static const char user[] = "admin", password[] = "admin";
            for (size_t c = static_cast<size_t>(t); c < cameras.size(); c += kLoginThreads) {
                LoginOutputRecord record{};
                logins[c] = Kvex_LoginDevice(reinterpret_cast<uintptr_t>(cameras[c].address.c_str()),
                                             static_cast<uintptr_t>(cameras[c].port),
                                             reinterpret_cast<uintptr_t>(user),
                                             reinterpret_cast<uintptr_t>(password), &record, 0);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (size_t c = 0; c < cameras.size(); ++c)
        EXPECT_NE(logins[c], 0) << cameras[c].address;
    // Every subscription's first pull answers at once (its Initialized
    // messages, an alarm callback each): once they came, the pulls that
    // follow wait for their long poll.
    for (int i = 0; i < 200 && alarms.load() < kCameras; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(alarms.load(), kCameras) << "an event subscription for every login";
    const int threadsWithLogins = threadsOfThisProcess();
    std::printf("threads: %d before the logins, %d with %d logins in\n", threadsBefore, threadsWithLogins, kCameras);
    RecordProperty("threads_before_logins", threadsBefore);
    RecordProperty("threads_with_logins", threadsWithLogins);
    const auto start = std::chrono::steady_clock::now();
    Kvex_UnInitSDK();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("Kvex_UnInitSDK with %d logins in: %lld ms\n", kCameras, static_cast<long long>(tookMs));
    EXPECT_LT(tookMs, kUnInitBoundMs);
}

}  // namespace
