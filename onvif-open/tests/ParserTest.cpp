// The parsers that read network bytes: SOAP replies, HTTP/RTSP heads,
// chunked bodies, SDP and interleaved framing, with canned inputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/MessageHead.h"
#include "rtsp/Framing.h"
#include "rtsp/Sdp.h"
#include "soap/Envelope.h"
#include "soap/Replies.h"
#include "soap/XmlTree.h"

using namespace onvifopen;

namespace {
QByteArray envelope(const QByteArray &body) {
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<SOAP-ENV:Header/><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
}  // namespace

TEST(SoapReplies, WhatIsReadAndWhatIsRefused) {
    ServiceAddresses services;
    EXPECT_TRUE(parseServices(envelope("<tds:GetServicesResponse><tds:Service><tds:Namespace>"
                                       "http://www.onvif.org/ver10/media/wsdl</tds:Namespace><tds:XAddr>http://h/m"
                                       "</tds:XAddr></tds:Service><tds:Service><tds:Namespace>"
                                       "http://www.onvif.org/ver20/ptz/wsdl</tds:Namespace><tds:XAddr>http://h/p"
                                       "</tds:XAddr></tds:Service></tds:GetServicesResponse>"),
                              &services));
    EXPECT_EQ(services.media, "http://h/m");
    EXPECT_EQ(services.ptz, "http://h/p");

    QString fault;
    EXPECT_FALSE(soapReplyOk(envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                                      "<SOAP-ENV:Subcode><SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value>"
                                      "</SOAP-ENV:Subcode></SOAP-ENV:Code></SOAP-ENV:Fault>"),
                             &fault));
    EXPECT_EQ(fault, "ter:NotAuthorized");

    const QByteArray refused[] = {
        "",
        "not xml",
        "<Envelope><Body>",                                    // unfinished
        "<a/><b/>",                                            // two roots
        "<Other><Body><GetStreamUriResponse/></Body></Other>", // not an envelope
        envelope("<tds:GetStreamUriResponse/>"),               // no Uri
        "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><Envelope><Body>&a;</Body></Envelope>",
        QByteArray(60, '<'),
    };
    for (const QByteArray &body : refused) {
        QString uri;
        EXPECT_FALSE(parseStreamUri(body, &uri)) << body.constData();
    }
    // Any document type declaration is refused, with or without entities.
    EXPECT_TRUE(parseXml("<!DOCTYPE x><x/>") == nullptr);
    EXPECT_TRUE(parseXml("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>") == nullptr);
    QByteArray deep = envelope(QByteArray("<a>").repeated(100) + QByteArray("</a>").repeated(100));
    EXPECT_TRUE(parseXml(envelope("<a/>")) != nullptr);
    EXPECT_TRUE(parseXml(deep) == nullptr);
    DeviceClock clock;
    EXPECT_FALSE(parseSystemDateAndTime(
        envelope("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>25"
                 "</tt:Hour><tt:Minute>0</tt:Minute><tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2024"
                 "</tt:Year><tt:Month>1</tt:Month><tt:Day>1</tt:Day></tt:Date></tt:UTCDateTime>"
                 "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"),
        &clock));
}

TEST(SoapReplies, FieldsAreMatchedByNamespaceAndLocalName) {
    // A Uri of a foreign namespace placed first, and a GetStreamUriResponse
    // of another namespace beside the media one: only the ONVIF ones count.
    const QByteArray foreignFirst = envelope(
        "<trt:GetStreamUriResponse xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:MediaUri>"
        "<x:Uri xmlns:x=\"urn:elsewhere\">rtsp://10.9.9.9/evil</x:Uri><tt:Uri>rtsp://127.0.0.1/good</tt:Uri>"
        "</trt:MediaUri></trt:GetStreamUriResponse>");
    QString uri;
    ASSERT_TRUE(parseStreamUri(foreignFirst, &uri));
    EXPECT_EQ(uri, QStringLiteral("rtsp://127.0.0.1/good"));
    // The device's own prefixes do not matter, only the namespace they name.
    const QByteArray otherPrefixes = envelope(
        "<m:GetStreamUriResponse xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\" "
        "xmlns:sch=\"http://www.onvif.org/ver10/schema\"><m:MediaUri><sch:Uri>rtsp://127.0.0.1/p</sch:Uri>"
        "</m:MediaUri></m:GetStreamUriResponse>");
    ASSERT_TRUE(parseStreamUri(otherPrefixes, &uri));
    EXPECT_EQ(uri, QStringLiteral("rtsp://127.0.0.1/p"));
    const QByteArray refused[] = {
        // only a foreign Uri
        envelope("<trt:GetStreamUriResponse xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:MediaUri>"
                 "<x:Uri xmlns:x=\"urn:elsewhere\">rtsp://10.9.9.9/evil</x:Uri></trt:MediaUri>"
                 "</trt:GetStreamUriResponse>"),
        // the response element in no namespace
        envelope("<GetStreamUriResponse><MediaUri><Uri>rtsp://10.9.9.9/evil</Uri></MediaUri>"
                 "</GetStreamUriResponse>"),
        // an envelope that is not SOAP's
        "<e:Envelope xmlns:e=\"urn:elsewhere\"><e:Body/></e:Envelope>",
    };
    for (const QByteArray &body : refused)
        EXPECT_FALSE(parseStreamUri(body, &uri)) << body.constData();
}

TEST(XmlLimits, AttributesPerElementAndInAll) {
    auto attributes = [](int count, const char *prefix) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += " " + QByteArray(prefix) + QByteArray::number(i) + "=\"v>=\"";
        return out;
    };
    struct Case {
        const char *name;
        QByteArray document;
        bool accepted;
    };
    QByteArray spread;  // 20,001 attributes, 64 an element at most
    for (int i = 0; i < 20001; i += 64)
        spread += "<e" + attributes(std::min(64, 20001 - i), "a") + "/>";
    QByteArray withinTotal;  // 20,000 attributes
    for (int i = 0; i < 20000; i += 64)
        withinTotal += "<e" + attributes(std::min(64, 20000 - i), "a") + "/>";
    const Case cases[] = {
        {"64 on one element", "<r" + attributes(64, "a") + "/>", true},
        {"65 on one element", "<r" + attributes(65, "a") + "/>", false},
        {"namespace declarations count", "<r" + attributes(60, "a") + attributes(5, "xmlns:p") + "/>", false},
        {"quoted '=' and '>' are no attributes", "<r a=\"=====>>>>\" b='=='/>", true},
        {"'=' in text, comments and CDATA are no attributes",
         "<r>" + QByteArray(500, '=') + "<!--" + attributes(70, "c") + "--><![CDATA[" + attributes(70, "d") +
             "]]></r>",
         true},
        {"20,000 in all", "<r>" + withinTotal + "</r>", true},
        {"20,001 in all", "<r>" + spread + "</r>", false},
        {"50,000 on one element (the bomb)", "<r" + attributes(50000, "a") + "/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseXml(c.document) != nullptr, c.accepted);
    }
}

TEST(SoapReplies, AtMost64ProfilesAreKept) {
    QByteArray profiles;
    for (int i = 0; i < 70; ++i)
        profiles += "<trt:Profiles token=\"p" + QByteArray::number(i) + "\"><tt:Name>n</tt:Name></trt:Profiles>";
    std::vector<MediaProfile> parsed;
    ASSERT_TRUE(parseProfiles(envelope("<trt:GetProfilesResponse xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\">" +
                                       profiles + "</trt:GetProfilesResponse>"),
                              &parsed));
    ASSERT_EQ(parsed.size(), 64u);
    EXPECT_EQ(parsed.front().token, "p0");
    EXPECT_EQ(parsed.back().token, "p63");
}

TEST(SoapEnvelope, TheUserNameIsEscaped) {
    const UsernameToken token{"a<b>&\"c", "pw", "0123456789abcdef", QDateTime::currentDateTimeUtc()};
    const QByteArray out = soapEnvelope(QStringLiteral("<tds:GetDeviceInformation/>"),
                                        addressingFor("GetDeviceInformation", QUrl("http://h/")), &token);
    EXPECT_TRUE(out.contains("<wsse:Username>a&lt;b&gt;&amp;&quot;c</wsse:Username>")) << out.constData();
    const auto tree = parseXml(out);
    ASSERT_TRUE(tree != nullptr);
    EXPECT_EQ(tree->find(QStringLiteral("wsse:Username"))->text, QStringLiteral("a<b>&\"c"));
}

TEST(MessageHeads, HeadsBodiesAndLimits) {
    MessageHead head;
    int used = 0;
    ASSERT_EQ(parseMessageHead("RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12;timeout=30\r\n\r\nrest", 1024, &head, &used),
              HeadResult::Complete);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("session"), "12;timeout=30");
    EXPECT_EQ(used, 52);
    EXPECT_EQ(parseMessageHead("HTTP/1.1 200 OK\r\nContent-Len", 1024, &head, &used), HeadResult::NeedMore);
    EXPECT_EQ(parseMessageHead(QByteArray(2000, 'a'), 1024, &head, &used), HeadResult::Bad);
    EXPECT_EQ(parseMessageHead("HTTP/1.1 abc\r\n\r\n", 1024, &head, &used), HeadResult::Bad);
    ASSERT_EQ(parseMessageHead("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 1024, &head, &used), HeadResult::Complete);
    EXPECT_EQ(head.contentLength(), -2);
    // A complete head that is longer than the limit.
    EXPECT_EQ(parseMessageHead("HTTP/1.1 200 OK\r\nX: " + QByteArray(100, 'a') + "\r\n\r\n", 64, &head, &used),
              HeadResult::Bad);

    QByteArray body;
    EXPECT_EQ(decodeChunked("5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n", 100, &body, &used), HeadResult::Complete);
    EXPECT_EQ(body, "hello world");
    EXPECT_EQ(decodeChunked("5\r\nhel", 100, &body, &used), HeadResult::NeedMore);
    EXPECT_EQ(decodeChunked("ffffffffff\r\n", 100, &body, &used), HeadResult::Bad);
    EXPECT_EQ(decodeChunked("65\r\n", 100, &body, &used), HeadResult::Bad);  // 101 bytes over the limit
    EXPECT_EQ(decodeChunked("5\r\nhelloXX0\r\n\r\n", 100, &body, &used), HeadResult::Bad);
    // Chunks each under the limit whose sum is over it.
    const QByteArray fifty = "32\r\n" + QByteArray(50, 'x') + "\r\n";
    EXPECT_EQ(decodeChunked(fifty + fifty + "0\r\n\r\n", 80, &body, &used), HeadResult::Bad);
}

// A chunked body that comes in pieces (after a head, as in a receive
// buffer) decodes as it does in one piece, whatever the cut; a bad body is
// bad however it is cut.
TEST(MessageHeads, ChunkedBodiesCutAnywhere) {
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char *name;
        QByteArray body;
        HeadResult whole;
        QByteArray decoded;
    } cases[] = {
        {"chunks, an extension, a trailer", "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nnext",
         HeadResult::Complete, "hello world"},
        {"one chunk", "3\r\nabc\r\n0\r\n\r\n", HeadResult::Complete, "abc"},
        {"a chunk without its line end", "5\r\nhelloXX0\r\n\r\n", HeadResult::Bad, ""},
        {"a sum over the limit", "20\r\n" + QByteArray(32, 'x') + "\r\n20\r\n" + QByteArray(32, 'y') + "\r\n0\r\n\r\n",
         HeadResult::Bad, ""},
        {"a size line without end", QByteArray(100, '1'), HeadResult::Bad, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int step : {1, 2, 3, 7, 1000}) {
            SCOPED_TRACE(step);
            ChunkedDecoder decoder(48);
            QByteArray buffer = head;
            HeadResult r = HeadResult::NeedMore;
            for (int at = 0; at < c.body.size() && r == HeadResult::NeedMore; at += step) {
                buffer += c.body.mid(at, step);
                r = decoder.decode(buffer, head.size());
            }
            EXPECT_EQ(r, c.whole);
            if (r == HeadResult::Complete) {
                EXPECT_EQ(decoder.consumed(), c.body.indexOf("next") < 0 ? c.body.size() : c.body.indexOf("next"));
                EXPECT_EQ(decoder.takeBody(), c.decoded);
            }
        }
    }
}

TEST(RtspFraming, FramesMessagesAndGarbage) {
    const QByteArray stream = QByteArray("$\x01\x00\x03" "abc", 7) + "RTSP/1.0 200 OK\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nok" +
                              QByteArray("$\x00\x00\x01" "z", 5);
    RtspItem item = nextRtspItem(stream, 0);
    ASSERT_EQ(item.kind, RtspItem::Frame);
    EXPECT_EQ(item.channel, 1);
    EXPECT_EQ(stream.mid(item.offset, item.length), "abc");
    int from = item.consumed;
    item = nextRtspItem(stream, from);
    ASSERT_EQ(item.kind, RtspItem::Message);
    EXPECT_EQ(item.body, "ok");
    from += item.consumed;
    item = nextRtspItem(stream, from);
    ASSERT_EQ(item.kind, RtspItem::Frame);
    EXPECT_EQ(item.channel, 0);
    EXPECT_EQ(nextRtspItem(QByteArray("$\x00\xff\xff" "abc", 7), 0).kind, RtspItem::NeedMore);  // length says more
    EXPECT_EQ(nextRtspItem(QByteArray("$\x00\x00\x05" "abc", 7), 0).kind, RtspItem::NeedMore);  // 2 bytes short
    EXPECT_EQ(nextRtspItem("\x01\x02garbage", 0).kind, RtspItem::Bad);
    EXPECT_EQ(nextRtspItem("RTSP/1.0 200 OK\r\nContent-Length: 999999\r\n\r\n", 0).kind, RtspItem::Bad);
}

TEST(Sdp, FirstVideoMediaAndControl) {
    SdpVideo video;
    ASSERT_TRUE(parseSdpVideo("v=0\r\na=control:*\r\nm=audio 0 RTP/AVP 0\r\na=control:audio\r\n"
                              "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n"
                              "a=fmtp:97 sprop-vps=QAEM; sprop-sps=QgEB; sprop-pps=RAHB\r\na=control:video\r\n",
                              &video));
    EXPECT_EQ(video.codec, VideoCodec::H265);
    EXPECT_EQ(video.payloadType, 97);
    EXPECT_EQ(video.control, "video");
    EXPECT_EQ(video.parameterSets.size(), 3u);
    // Only the lines of the media's own payload type count.
    ASSERT_TRUE(parseSdpVideo("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=rtpmap:98 H265/90000\r\n"
                              "a=fmtp:98 sprop-vps=QAEM\r\n",
                              &video));
    EXPECT_EQ(video.codec, VideoCodec::H264);
    EXPECT_TRUE(video.parameterSets.empty());
    EXPECT_FALSE(parseSdpVideo("v=0\r\nm=audio 0 RTP/AVP 0\r\n", &video));
    EXPECT_FALSE(parseSdpVideo("m=video 0 RTP/AVP 300\r\n", &video));
    EXPECT_EQ(resolveControl("rtsp://h/live/", "stream=0"), "rtsp://h/live/stream=0");
    EXPECT_EQ(resolveControl("rtsp://h/live", "track1"), "rtsp://h/live/track1");
    EXPECT_EQ(resolveControl("rtsp://h/live", "rtsp://o/x"), "rtsp://o/x");
    EXPECT_EQ(resolveControl("rtsp://h/live", "*"), "rtsp://h/live");
}
