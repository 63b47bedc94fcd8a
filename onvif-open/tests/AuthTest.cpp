// Digest computations against the published example values, and which
// challenge a login and an RTSP connection keep.
#include <gtest/gtest.h>

#include "auth/DeviceAuth.h"
#include "auth/HttpAuth.h"
#include "rtsp/RtspRequest.h"

using namespace onvifopen;

TEST(HttpDigest, PublishedExamples) {
    struct Case {
        const char *challenge;
        const char *user, *password, *uri, *cnonce, *expected;
    };
    const Case cases[] = {
        // RFC 2617 section 3.5
        {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         "Mufasa", "Circle Of Life", "/dir/index.html", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
        // RFC 7616 section 3.9.1, MD5 and SHA-256
        {"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         "Mufasa", "Circle of Life", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "8ca523f5e9506fed4657c9700eebdbec"},
        {"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         "Mufasa", "Circle of Life", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    };
    for (const Case &c : cases) {
        DigestChallenge challenge;
        ASSERT_TRUE(parseDigestChallenge(c.challenge, &challenge)) << c.challenge;
        EXPECT_EQ(digestResponse(challenge, c.user, c.password, "GET", c.uri, 1, c.cnonce), c.expected);
        const QByteArray header = digestAuthorization(challenge, c.user, c.password, "GET", c.uri, 1, c.cnonce);
        EXPECT_TRUE(header.contains("response=\"" + QByteArray(c.expected) + "\""));
        EXPECT_TRUE(header.contains("nc=00000001"));
        EXPECT_FALSE(header.contains(c.password));
    }
}

TEST(HttpDigest, SessionAlgorithmsLaterNonceCountsAndNoQop) {
    // The RFC 7616 example's values under the forms its examples leave out;
    // expected values computed from the RFC's formulas (section 3.4.2 for
    // the -sess forms, RFC 2069 for a challenge without qop).
    const QByteArray realm = "realm=\"http-auth@example.org\", "
                             "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"";
    const QByteArray cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    struct Case {
        const char *params;
        unsigned nc;
        const char *ncText;  // as it must appear in the header, or null
        const char *expected;
    };
    const Case cases[] = {
        {", qop=\"auth\", algorithm=MD5-sess", 1, "nc=00000001", "e783283f46242139c486a698fec7211d"},
        {", qop=\"auth\", algorithm=SHA-256-sess", 1, "nc=00000001",
         "2fd51b3a77ad75bad6afad6003e818d767133c46d9e2749e7f5232ae1ea3efd7"},
        {", qop=\"auth\"", 26, "nc=0000001a", "8fef2acc245831b94f6549df7a5b766b"},
        {"", 1, nullptr, "7b2cc3b30e75b4777ea31027084363fd"},
    };
    for (const Case &c : cases) {
        DigestChallenge challenge;
        ASSERT_TRUE(parseDigestChallenge("Digest " + realm + c.params, &challenge)) << c.params;
        EXPECT_EQ(digestResponse(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html", c.nc, cnonce),
                  c.expected)
            << c.params;
        const QByteArray header =
            digestAuthorization(challenge, "Mufasa", "Circle of Life", "GET", "/dir/index.html", c.nc, cnonce);
        if (c.ncText != nullptr)
            EXPECT_TRUE(header.contains(c.ncText)) << header.constData();
        else
            EXPECT_FALSE(header.contains("qop=")) << header.constData();
    }
}

TEST(HttpDigest, QuotesAndBackslashesInQuotedValuesAreEscaped) {
    DigestChallenge challenge;
    ASSERT_TRUE(parseDigestChallenge(R"(Digest realm="cam \"1\"", nonce="n", opaque="o\\p")", &challenge));
    EXPECT_EQ(challenge.realm, "cam \"1\"");
    EXPECT_EQ(challenge.opaque, "o\\p");
    const QByteArray header = digestAuthorization(challenge, "ad\"min\\", "pw", "GET", "/a", 1, "c");
    EXPECT_TRUE(header.startsWith(R"(Digest username="ad\"min\\", realm="cam \"1\"", nonce="n")"))
        << header.constData();
    EXPECT_TRUE(header.contains(R"(opaque="o\\p")")) << header.constData();
}

TEST(HttpDigest, RejectsChallengesItCannotAnswer) {
    DigestChallenge challenge;
    EXPECT_FALSE(parseDigestChallenge("Basic realm=\"x\"", &challenge));
    EXPECT_FALSE(parseDigestChallenge("Digest realm=\"x\"", &challenge));  // no nonce
    EXPECT_FALSE(parseDigestChallenge("Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256", &challenge));
    EXPECT_TRUE(isBasicChallenge("Basic realm=\"cam\""));
    EXPECT_EQ(basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(WsseDigest, OnvifCoreExample) {
    // The UsernameToken example published in ONVIF Core (section on user tokens).
    EXPECT_EQ(wsseDigest(QByteArray::fromBase64("LKqI6G/AikKCQrN0zqZFlg=="), "2010-09-16T07:50:45Z",
                         "userpassword"),
              "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

// A device that first asked for MD5 Digest and then sends a new challenge:
// one we can answer replaces the kept one; one whose algorithm we refuse
// drops it, so no later request (SOAP or RTSP) carries the old answer.
TEST(HttpDigest, AKeptChallengeGoesWhenTheNextNamesARefusedAlgorithm) {
    struct Case {
        const char *next;
        bool answered;        // the retry after the second 401 has credentials
        const char *sentNext;  // then in every request's Authorization, or null: none
    };
    const Case cases[] = {
        {"Digest realm=\"cam\", nonce=\"n2\", algorithm=SHA-512-256", false, nullptr},
        {"Digest realm=\"cam\", nonce=\"n2\", algorithm=SHA-512", false, nullptr},
        {"Digest realm=\"cam\", nonce=\"n2\", algorithm=SHA-256", true, "nonce=\"n2\""},
        {"Digest realm=\"cam\", nonce=\"n2\", stale=true", true, "nonce=\"n2\""},
    };
    const std::vector<std::pair<QByteArray, QByteArray>> first = {
        {"www-authenticate", "Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.next);
        const std::vector<std::pair<QByteArray, QByteArray>> next = {{"www-authenticate", c.next}};

        DeviceAuth soap(QStringLiteral("127.0.0.5"), "admin", "secret");
        ASSERT_FALSE(soap.authorizationAfter401(first, "POST", "/onvif/device_service", true).isEmpty());
        ASSERT_TRUE(soap.authorizationBefore("POST", "/onvif/device_service").contains("nonce=\"n1\""));
        EXPECT_EQ(!soap.authorizationAfter401(next, "POST", "/onvif/device_service", true).isEmpty(), c.answered);
        for (int request = 0; request < 2; ++request) {
            const QByteArray sent = soap.authorizationBefore("POST", "/onvif/device_service");
            if (c.sentNext == nullptr)
                EXPECT_TRUE(sent.isEmpty()) << sent.constData();
            else
                EXPECT_TRUE(sent.contains(c.sentNext)) << sent.constData();
        }

        RtspRequests rtsp("admin", "secret");
        MessageHead reply;
        reply.status = 401;
        reply.headers = first;
        int cseq = 0;
        ASSERT_TRUE(rtsp.answer(reply));
        ASSERT_TRUE(rtsp.build("DESCRIBE", "rtsp://127.0.0.5/s", "", &cseq).contains("nonce=\"n1\""));
        reply.headers = next;
        EXPECT_EQ(rtsp.answer(reply), c.answered);
        for (const char *method : {"GET_PARAMETER", "TEARDOWN"}) {
            const QByteArray sent = rtsp.build(method, "rtsp://127.0.0.5/s", "", &cseq);
            if (c.sentNext == nullptr)
                EXPECT_FALSE(sent.contains("Authorization")) << sent.constData();
            else
                EXPECT_TRUE(sent.contains(c.sentNext)) << sent.constData();
        }
    }
}
