// Logins on devices that want HTTP authentication, the Digest challenge
// kept between calls, and credentials kept to the login's own host: against
// FakeDevice (127.0.0.1, and 127.0.0.2 as "another host") and servers of the
// test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDevice.h"
#include "FakeServer.h"
#include "TestSupport.h"
#include "auth/DeviceAuth.h"
#include "net/HttpClient.h"

using namespace onvifopen;

namespace {

class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        shortTimeouts();
        ONVIF_SDK_Init();
        settings().allowBasic = true;
    }
    void TearDown() override {
        ONVIF_SDK_UnInit();
        settings().allowBasic = true;
    }
};

std::string ncOf(const std::string &authorization) {
    const size_t at = authorization.find("nc=");
    return at == std::string::npos ? std::string() : authorization.substr(at + 3, 8);
}

int32_t KVEX_STDCALL ignoreStream(uint32_t, int32_t, uintptr_t, uintptr_t, void *) { return 0; }

}  // namespace

TEST_F(Credentials, LoginWhereEvenTheClockWantsHttpDigestAndOneRoundTripPerCallAfterTheFirst) {
    FakeDevice device;
    device.setMode(FakeDevice::Mode::HttpDigest);
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0) << "the 401 on GetSystemDateAndTime ends the login";
    // The clock read is answered once after its 401; every later call goes
    // with the kept challenge at once, the nonce count rising.
    EXPECT_EQ(device.operations(), (std::vector<std::string>{"GetSystemDateAndTime", "GetSystemDateAndTime",
                                                             "GetCapabilities", "GetProfiles"}));
    EXPECT_EQ(device.unauthorized(), 1);
    std::vector<std::string> counts;
    for (const std::string &a : device.authorizations())
        counts.push_back(ncOf(a));
    EXPECT_EQ(counts, (std::vector<std::string>{"", "00000001", "00000002", "00000003"}));
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0), 1);
    EXPECT_EQ(device.operations().size(), 5u);

    // A new nonce: the next call is told stale, answers the new challenge,
    // and the count starts again; then one round trip again.
    device.renewNonce();
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0), 1);
    EXPECT_EQ(device.operations().size(), 7u);
    EXPECT_EQ(ncOf(device.authorizations().back()), "00000001");
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0), 1);
    EXPECT_EQ(device.operations().size(), 8u);
    EXPECT_EQ(ncOf(device.authorizations().back()), "00000002");
    EXPECT_EQ(device.unauthorized(), 2);
}

TEST_F(Credentials, AClockTheDeviceWillNotGiveMeansNoOffset) {
    FakeDevice device;
    device.setMode(FakeDevice::Mode::ClockFault);
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    // The token's Created is our own time, not the device's 2024-02-29.
    EXPECT_EQ(device.lastBody("GetProfiles").find("<wsu:Created>2024-02-29"), std::string::npos);
    EXPECT_NE(device.lastBody("GetProfiles").find("PasswordDigest"), std::string::npos);
}

TEST_F(Credentials, AServiceOnAnotherHostGetsNoCredentials) {
    FakeDevice elsewhere("secret", "127.0.0.2");
    elsewhere.setMode(FakeDevice::Mode::HttpDigest);  // asks for HTTP authentication too
    FakeDevice device;
    device.setMediaAddress("http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/onvif/device_service");
    EXPECT_EQ(loginTo(device.port()), 0);  // the other host refuses what comes without credentials
    ASSERT_EQ(elsewhere.operations(), (std::vector<std::string>{"GetProfiles"}));  // no retry after its 401
    EXPECT_EQ(elsewhere.authorizations(), (std::vector<std::string>{""}));
    const std::string body = elsewhere.lastBody("GetProfiles");
    EXPECT_EQ(body.find("UsernameToken"), std::string::npos);
    EXPECT_EQ(body.find("admin"), std::string::npos);
    EXPECT_EQ(body.find("secret"), std::string::npos);
}

namespace {
// An RTSP server that answers every request with a 401 offering Basic and
// Digest, and keeps the Authorization headers it was sent.
struct RefusingRtsp {
    explicit RefusingRtsp(const char *address)
        : server([this](int fd) { serve(fd); }, address) {}
    void serve(int fd) {
        for (int i = 0; i < 4; ++i) {
            const std::string request = readRequest(fd, 2000);
            if (request.empty())
                return;
            {
                std::lock_guard<std::mutex> lock(mutex);
                authorizations.push_back(headerOf(request, "Authorization"));
            }
            sendAll(fd, "RTSP/1.0 401 Unauthorized\r\nCSeq: " + headerOf(request, "CSeq") +
                            "\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n");
        }
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return authorizations;
    }
    std::mutex mutex;  // guards authorizations
    std::vector<std::string> authorizations;
    FakeServer server;
};
}  // namespace

TEST_F(Credentials, AStreamUriOnAnotherHostGetsOnlyTheCredentialsWrittenInIt) {
    struct Case {
        const char *name;
        const char *address;
        const char *userInfo;
        const char *expectedUser;  // in the Digest answer, or null: none sent
    };
    const Case cases[] = {
        {"the login's host", "127.0.0.1", "", "username=\"admin\""},
        {"another host", "127.0.0.2", "", nullptr},
        {"another host with its own user", "127.0.0.2", "guest:pw@", "username=\"guest\""},
    };
    FakeDevice device;
    const int32_t login = loginTo(device.port());
    ASSERT_NE(login, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefusingRtsp rtsp(c.address);
        device.setStreamUri(std::string("rtsp://") + c.userInfo + c.address + ":" + std::to_string(rtsp.server.port()) +
                            "/main");
        ONVIF_SDK_PlayRequest request{};
        request.channel = 0;
        EXPECT_EQ(ONVIF_SDK_StartRealPlay(login, &request, &ignoreStream, nullptr), 0u);
        const std::vector<std::string> seen = rtsp.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), "");
        if (c.expectedUser == nullptr) {
            EXPECT_EQ(seen.size(), 1u) << "a retry with credentials";
        } else {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_NE(seen[1].find(c.expectedUser), std::string::npos) << seen[1];
        }
    }
}

TEST_F(Credentials, BasicOnlyWhenAloneAllowedAndNotOverWsSecurity) {
    struct Case {
        const char *name;
        const char *challenges;  // WWW-Authenticate lines of the 401
        bool allowBasic;
        bool wsSecurity;
        const char *retryScheme;  // the retry's Authorization starts so, or null: no retry
    };
    const Case cases[] = {
        {"Basic alone", "WWW-Authenticate: Basic realm=\"c\"\r\n", true, false, "Basic "},
        {"Basic alone, turned off", "WWW-Authenticate: Basic realm=\"c\"\r\n", false, false, nullptr},
        {"Basic alone, call has a WS-Security token", "WWW-Authenticate: Basic realm=\"c\"\r\n", true, true, nullptr},
        {"Basic and Digest", "WWW-Authenticate: Basic realm=\"c\"\r\nWWW-Authenticate: Digest realm=\"c\", nonce=\"n\"\r\n",
         true, true, "Digest "},
        {"Basic and a Digest we cannot answer",
         "WWW-Authenticate: Basic realm=\"c\"\r\nWWW-Authenticate: Digest realm=\"c\", nonce=\"n\", algorithm=SHA-512-256\r\n",
         true, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().allowBasic = c.allowBasic;
        std::mutex mutex;  // guards seen
        std::vector<std::string> seen;
        FakeServer server([&](int fd) {
            const std::string request = readRequest(fd);
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(headerOf(request, "Authorization"));
            sendAll(fd, std::string("HTTP/1.1 401 Unauthorized\r\n") + c.challenges + "Content-Length: 0\r\n\r\n");
        });
        DeviceAuth auth(QStringLiteral("127.0.0.1"), "admin", "secret");
        const HttpReply reply =
            httpPost(QUrl(QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(server.port())), "<x/>",
                     "application/soap+xml", 2000, &auth, c.wsSecurity);
        EXPECT_EQ(reply.status, 401);
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0], "");
        if (c.retryScheme == nullptr) {
            EXPECT_EQ(seen.size(), 1u) << seen.back();
        } else {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1].rfind(c.retryScheme, 0), 0u) << seen[1];
        }
    }
}
