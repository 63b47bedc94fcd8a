// WS-Discovery on bytes: the Probe we send, and ProbeMatches answers read
// into device records.
#include <gtest/gtest.h>

#include <cstring>

#include "AnswerFlood.h"
#include "discovery/Probe.h"
#include "soap/XmlTree.h"

using namespace onvifopen;

namespace {
// Builds a whole answer datagram around the matches. The addressing namespace is a parameter so
// that one case can pass "urn:elsewhere" and show that a RelatesTo under another namespace does
// not count as ours.
QByteArray answer(const char *relatesTo, const QByteArray &matches,
                  const char *addressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing") {
    return testflood::probeMatches(relatesTo, matches, addressing);
}
// Gives one match as bytes. Results can be joined before they go to answer(), as the twenty-match
// test does. Scopes and xaddrs are each one string with entries parted by spaces.
QByteArray match(const char *endpoint, const char *scopes, const char *xaddrs) {
    return testflood::probeMatch(endpoint, scopes, xaddrs);
}
}  // namespace

TEST(Probe, TheProbeAsksForVideoTransmittersUnderOurMessageId) {
    // The message is parsed back rather than compared as bytes, so the test holds its content and
    // not its layout.
    const auto probe = parseXml(probeMessage(QStringLiteral("uuid:1234")));
    // An assertion rather than an expectation, because the next lines dereference the tree.
    ASSERT_TRUE(probe != nullptr);
    EXPECT_EQ(probe->textAt(QStringLiteral("s:Header/wsa04:MessageID")), QStringLiteral("uuid:1234"));
    EXPECT_EQ(probe->textAt(QStringLiteral("s:Body/d:Probe/d:Types")), QStringLiteral("dn:NetworkVideoTransmitter"));
}

TEST(Probe, AnswersBecomeRecords) {
    // The three flags are successive stages: a datagram must pass the cheap test, then relate to
    // our probe, then have a usable address. Once one is false, the later ones are false too and
    // the text and number columns are not compared.
    struct Case {
        const char *name;
        QByteArray datagram;
        bool mayAnswer;          // passes the cheap test before the parse
        bool answer;             // relates to our probe
        bool record;             // a record comes of its first match
        const char *address, *deviceName, *hardware;
        int port, kind;
    };
    // The foreign-namespace case passes the cheap test and fails only in the parse, so the cheap
    // test is a filter and not the verdict. The last case holds our id and is still turned away,
    // so the id alone is not enough for it. In the PTZ case the https entry is skipped and the
    // http one without a port gives 80. "Front%20Door" must come out decoded as "Front Door".
    const Case cases[] = {
        {"camera", answer("uuid:ours", match("urn:uuid:a", "onvif://www.onvif.org/name/Front%20Door "
                                                           "onvif://www.onvif.org/hardware/HW-1",
                                             "http://127.0.0.5:8080/onvif/device_service")),
         true, true, true, "127.0.0.5", "Front Door", "HW-1", 8080, 0},
        {"PTZ camera, first usable XAddr, port 80",
         answer("uuid:ours", match("urn:uuid:b", "onvif://www.onvif.org/type/ptz",
                                   "https://127.0.0.6/x http://127.0.0.7/onvif/device_service")),
         true, true, true, "127.0.0.7", "", "", 80, 1},
        {"encoder", answer("uuid:ours", match("urn:uuid:c", "onvif://www.onvif.org/type/video_encoder",
                                              "http://127.0.0.8:81/d")),
         true, true, true, "127.0.0.8", "", "", 81, 2},
        {"no usable XAddr", answer("uuid:ours", match("urn:uuid:d", "", "ftp://127.0.0.9/")), true, true, false,
         "", "", "", 0, 0},
        {"another search's answer", answer("uuid:theirs", match("urn:uuid:e", "", "http://127.0.0.9/")), false,
         false, false, "", "", "", 0, 0},
        {"addressing of another namespace",
         answer("uuid:ours", match("urn:uuid:f", "", "http://127.0.0.9/"), "urn:elsewhere"), true, false, false,
         "", "", "", 0, 0},
        {"not XML", "<<<", false, false, false, "", "", "", 0, 0},
        {"our MessageID, no ProbeMatches", "<e:Envelope><w:RelatesTo>uuid:ours</w:RelatesTo></e:Envelope>", false,
         false, false, "", "", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This check takes raw bytes and a length and needs no parsed tree. It runs on every case,
        // including those the parse then refuses.
        EXPECT_EQ(mayAnswerProbe(c.datagram.constData(), static_cast<size_t>(c.datagram.size()), "uuid:ours"),
                  c.mayAnswer);
        std::vector<ProbeMatch> matches;
        ASSERT_EQ(parseProbeMatches(c.datagram, QStringLiteral("uuid:ours"), &matches), c.answer);
        if (!c.answer)
            continue;
        // One match must be there even when no record can come of it: the ftp case parses as an
        // answer and fails only in deviceRecordOf().
        ASSERT_EQ(matches.size(), 1u);
        ONVIF_SDK_DeviceInfo record;
        ASSERT_EQ(deviceRecordOf(matches[0], &record), c.record);
        if (!c.record)
            continue;
        EXPECT_STREQ(record.firstText, c.address);
        EXPECT_STREQ(record.secondText, c.deviceName);
        // The hardware text is carried in reserved132, whose element type needs a cast before it
        // can be compared as a C string.
        EXPECT_STREQ(reinterpret_cast<const char *>(record.reserved132), c.hardware);
        EXPECT_EQ(record.numericValue, c.port);
        EXPECT_EQ(record.deviceKind, c.kind);
    }
}

TEST(Probe, AtMostSixteenMatchesOfOneAnswerAndLongTextsCut) {
    QByteArray many;
    // Each match has its own endpoint, urn:uuid:0 to urn:uuid:19, so sixteen below can only come
    // from the cap and not from equal endpoints being merged.
    for (int i = 0; i < 20; ++i)
        many += match(("urn:uuid:" + std::to_string(i)).c_str(), "", "http://127.0.0.5/");
    std::vector<ProbeMatch> matches;
    ASSERT_TRUE(parseProbeMatches(answer("uuid:ours", many), QStringLiteral("uuid:ours"), &matches));
    EXPECT_EQ(matches.size(), 16u);
    const std::string longName(500, 'n');
    // The vector still holds the sixteen matches from before. matches[0] is the long-named one
    // only if the parse replaces the contents; if it appended, the name read below would be empty.
    ASSERT_TRUE(parseProbeMatches(
        answer("uuid:ours", match("urn:uuid:x", ("onvif://www.onvif.org/name/" + longName).c_str(), "http://127.0.0.5/")),
        QStringLiteral("uuid:ours"), &matches));
    ONVIF_SDK_DeviceInfo record;
    ASSERT_TRUE(deviceRecordOf(matches[0], &record));
    // The cut name fills the field up to its last byte, which stays the terminator.
    EXPECT_EQ(std::strlen(record.secondText), sizeof record.secondText - 1);
}

TEST(Probe, KindComesFromEveryTypeScopeWhateverItsPlace) {
    // The README's rows: 1 when a scope says type/ptz, else 2 when one says
    // type/video_encoder, else 0.
    struct Case {
        const char *scopes;
        int kind;
    };
    // PTZ wins over the encoder in either order, and upper case counts the same. The last two rows
    // show that only type scopes count and that the whole value must match: name/ptz and
    // type/ptz_camera both give nothing.
    const Case cases[] = {
        {"", 0},
        {"onvif://www.onvif.org/type/Network_Video_Transmitter", 0},
        {"onvif://www.onvif.org/type/ptz", 1},
        {"onvif://www.onvif.org/type/PTZ", 1},
        {"onvif://www.onvif.org/type/video_encoder", 2},
        {"onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/type/ptz", 1},
        {"onvif://www.onvif.org/type/ptz onvif://www.onvif.org/type/video_encoder", 1},
        {"onvif://www.onvif.org/type/Network_Video_Transmitter onvif://www.onvif.org/type/video_encoder", 2},
        {"onvif://www.onvif.org/type/audio_encoder onvif://www.onvif.org/name/x "
         "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/location/y onvif://www.onvif.org/type/ptz",
         1},
        {"onvif://www.onvif.org/name/ptz onvif://www.onvif.org/hardware/video_encoder", 0},
        {"onvif://www.onvif.org/type/ptz_camera onvif://www.onvif.org/type/video_encoder2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scopes);
        ProbeMatch m;
        m.endpoint = QStringLiteral("urn:uuid:k");
        m.scopes = QString::fromLatin1(c.scopes);
        // A usable address is needed here although the test is about scopes, since without one
        // there would be no record to read the kind from.
        m.xaddrs = QStringLiteral("http://127.0.0.5/onvif/device_service");
        ONVIF_SDK_DeviceInfo record;
        ASSERT_TRUE(deviceRecordOf(m, &record));
        EXPECT_EQ(record.deviceKind, c.kind);
    }
}

TEST(Probe, AnXAddrGivesARecordOnlyWithAPlainHostAndAPortOfOneTo65535) {
    struct Case {
        const char *xaddrs;
        bool record;
        const char *address;  // when record
        int port;
    };
    // Ports 1 and 65535 are the accepted ends, with 0, 65536 and -1 just outside. IPv6 brackets
    // are dropped from the address. A percent sign in the host is refused even where it would
    // decode to something ordinary, as %31%39%32 does to 192, and so are zone suffixes in raw or
    // encoded form.
    const Case cases[] = {
        {"http://192.168.1.5/onvif/device_service", true, "192.168.1.5", 80},
        {"http://192.168.1.5:1/onvif/device_service", true, "192.168.1.5", 1},
        {"http://192.168.1.5:65535/onvif/device_service", true, "192.168.1.5", 65535},
        {"http://cam-1.example.local:8080/onvif/device_service", true, "cam-1.example.local", 8080},
        {"http://[2001:db8::5]:8000/onvif/device_service", true, "2001:db8::5", 8000},
        {"http://[::ffff:192.168.1.5]/onvif/device_service", true, "::ffff:192.168.1.5", 80},
        {"http://192.168.1.5:0/onvif/device_service", false, "", 0},
        {"http://192.168.1.5:65536/onvif/device_service", false, "", 0},
        {"http://192.168.1.5:-1/onvif/device_service", false, "", 0},
        {"http://%31%39%32.168.1.5/onvif/device_service", false, "", 0},
        {"http://cam%2Dexample/onvif/device_service", false, "", 0},
        {"http://[fe80::1%25eth0]:80/onvif/device_service", false, "", 0},
        {"http://[fe80::1%eth0]/onvif/device_service", false, "", 0},
        {"http://[fe80::1%251]/onvif/device_service", false, "", 0},
        // A refused XAddr is skipped for the device's next one.
        {"http://192.168.1.5:0/x http://192.168.1.6:81/onvif/device_service", true, "192.168.1.6", 81},
        {"http://[fe80::1%25eth0]/x http://%31.2.3.4/x http://10.0.0.2/onvif/device_service", true, "10.0.0.2", 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xaddrs);
        ProbeMatch m;
        m.endpoint = QStringLiteral("urn:uuid:x");
        m.xaddrs = QString::fromLatin1(c.xaddrs);
        ONVIF_SDK_DeviceInfo record;
        const bool made = deviceRecordOf(m, &record);
        EXPECT_EQ(made, c.record);
        // The address and port are compared only when a record was both made and expected. After a
        // mismatch the loop goes on to the next case.
        if (!made || !c.record)
            continue;
        EXPECT_STREQ(record.firstText, c.address);
        EXPECT_EQ(record.numericValue, c.port);
    }
}
