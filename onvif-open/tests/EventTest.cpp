// PullMessages replies and the topic table: canned notification messages
// in, event records out.
#include <gtest/gtest.h>

#include "device/EventTopics.h"
#include "soap/EventReplies.h"

using namespace onvifopen;

namespace {

// Wraps messages in a complete reply and declares the prefixes that message() uses, so its output
// is well-formed only in here. The prefixes are arbitrary, which makes the parser go by namespace.
// The two times lie one minute apart, which a test below measures.
QByteArray pullReply(const QByteArray &messages) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\" "
           "xmlns:sc=\"http://www.onvif.org/ver10/schema\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\">"
           "<e:Body><ev:PullMessagesResponse><ev:CurrentTime>2024-02-29T10:00:00Z</ev:CurrentTime>"
           "<ev:TerminationTime>2024-02-29T10:01:00Z</ev:TerminationTime>" +
           messages + "</ev:PullMessagesResponse></e:Body></e:Envelope>";
}

// Builds one notification with a single source item and a single data item. The arguments go in
// unescaped, so they must not hold XML special characters. The first piece is a QByteArray, so
// that + joins texts and does not add to a pointer.
QByteArray message(const char *topic, const char *operation, const char *sourceItem, const char *source,
                   const char *dataItem, const char *value) {
    return QByteArray("<n:NotificationMessage><n:Topic Dialect=\"d\">") + topic +
           "</n:Topic><n:Message><sc:Message UtcTime=\"2024-02-29T10:00:00Z\" PropertyOperation=\"" + operation +
           "\"><sc:Source><sc:SimpleItem Name=\"" + sourceItem + "\" Value=\"" + source +
           "\"/></sc:Source><sc:Data><sc:SimpleItem Name=\"" + dataItem + "\" Value=\"" + value +
           "\"/></sc:Data></sc:Message></n:Message></n:NotificationMessage>";
}

// Three profiles share two video sources. Channels count distinct sources in order of first use,
// so VS_A is channel 0, and VS_B is channel 1 although its profile has index 2. The second profile
// has no configuration token.
std::vector<MediaProfile> twoSources() {
    std::vector<MediaProfile> profiles(3);
    profiles[0].videoSource = "VS_A";
    profiles[0].videoSourceConfiguration = "VSC_A";
    profiles[1].videoSource = "VS_A";
    profiles[2].videoSource = "VS_B";
    profiles[2].videoSourceConfiguration = "VSC_B";
    return profiles;
}

}  // namespace

TEST(Events, TopicsBecomeEventRecords) {
    // State 0 means raised and 1 means cleared. Where mapped is false, the three numbers are
    // placeholders that the test does not compare.
    struct Case {
        const char *name;
        QByteArray message;
        bool mapped;
        int32_t channel, kind, state;
    };
    // A source may be named by its own token or by its configuration's token: VS_B and VSC_B both
    // lead to channel 1. A deleted property counts as cleared even though its value says true. The
    // topic root's prefix does not matter, and "1" is as good as "true". An unknown topic or
    // source, a value that is no boolean, or a state under an unexpected item name gives no event.
    const Case cases[] = {
        {"motion raised", message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_B", "State", "true"), true, 1,
         4, 0},
        {"motion cleared", message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "false"), true,
         0, 4, 1},
        {"initial state", message("tns1:VideoSource/MotionAlarm", "Initialized", "Source", "VS_A", "State", "false"),
         true, 0, 4, 1},
        {"property deleted", message("tns1:VideoSource/MotionAlarm", "Deleted", "Source", "VS_A", "State", "true"),
         true, 0, 4, 1},
        {"cell motion by configuration token",
         message("tns1:RuleEngine/CellMotionDetector/Motion", "Changed", "VideoSourceConfigurationToken", "VSC_B",
                 "IsMotion", "true"),
         true, 1, 4, 0},
        {"another prefix for the topic root",
         message("x:VideoSource/MotionAlarm", "Changed", "VideoSourceToken", "VS_B", "State", "1"), true, 1, 4, 0},
        {"first digital input", message("tns1:Device/Trigger/DigitalInput", "Changed", "InputToken", "IN_7",
                                        "LogicalState", "true"),
         true, 0, 5, 0},
        {"second digital input", message("tns1:Device/Trigger/DigitalInput", "Changed", "InputToken", "IN_3",
                                         "LogicalState", "true"),
         true, 1, 5, 0},
        {"video loss", message("tns1:VideoSource/SignalLoss", "Changed", "Source", "VS_A", "State", "true"), true, 0, 6,
         0},
        {"tamper", message("tns1:RuleEngine/TamperDetector/Tamper", "Changed", "VideoSourceConfigurationToken",
                           "VSC_A", "IsTamper", "true"),
         true, 0, 12, 0},
        {"scene change", message("tns1:VideoSource/GlobalSceneChange/ImagingService", "Changed", "Source", "VS_B",
                                 "State", "true"),
         true, 1, 12, 0},
        {"field detector", message("tns1:RuleEngine/FieldDetector/ObjectsInside", "Changed", "VideoSourceConfigurationToken",
                                   "VSC_A", "IsInside", "true"),
         true, 0, 1, 0},
        {"unknown topic", message("tns1:Monitoring/ProcessorUsage", "Changed", "Source", "VS_A", "Value", "true"), false,
         0, 0, 0},
        {"unknown source", message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_Z", "State", "true"), false,
         0, 0, 0},
        {"state not boolean", message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "maybe"),
         false, 0, 0, 0},
        {"state in another item", message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "Other", "true"),
         false, 0, 0, 0},
    };
    // One object serves all the rows, because digital inputs get their numbers in the order they
    // are first seen. IN_7 comes first and becomes 0, and IN_3 becomes 1. Reordering those two
    // rows, or building a new object for each row, would change the expected channels.
    EventChannels channels(twoSources());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EventMessage> messages;
        SubscriptionTimes times;
        ASSERT_TRUE(parsePullMessages(pullReply(c.message), 8, &messages, &times));
        ASSERT_EQ(messages.size(), 1u);
        // No row expects -1, so a field that eventOf leaves unset shows up in a mapped row.
        ONVIF_SDK_EventInfo info{-1, -1, -1};
        EXPECT_EQ(eventOf(messages[0], channels, &info), c.mapped);
        if (c.mapped) {
            EXPECT_EQ(info.channel, c.channel);
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.state, c.state);
        }
    }
}

TEST(Events, PullRepliesAreBoundedAndNamespaced) {
    QByteArray many;
    for (int i = 0; i < 40; ++i)
        many += message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "true");
    std::vector<EventMessage> messages;
    SubscriptionTimes times;
    // 40 messages meet a limit of 32. The surplus is dropped and the reply still counts as good.
    ASSERT_TRUE(parsePullMessages(pullReply(many), 32, &messages, &times));
    EXPECT_EQ(messages.size(), 32u);
    // From 10:00:00 to 10:01:00 is 60 s, or 60000 ms.
    EXPECT_EQ(times.current.msecsTo(times.termination), 60000);
    // A message of a foreign namespace is no notification.
    QByteArray foreign = message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "true");
    // Only the wrapper element changes its namespace; its local name and content stay the same.
    // The closing tag has to change with it, or the reply would fail as malformed XML and prove
    // nothing about namespaces.
    foreign.replace("<n:NotificationMessage>", "<f:NotificationMessage xmlns:f=\"urn:elsewhere\">");
    foreign.replace("</n:NotificationMessage>", "</f:NotificationMessage>");
    ASSERT_TRUE(parsePullMessages(pullReply(foreign), 32, &messages, &times));
    // The vector still held 32 messages from the call before, so this also shows that a parse
    // starts by emptying it.
    EXPECT_TRUE(messages.empty());
    // The refused bodies are an empty one, a fault, and a well-formed reply to another operation.
    // The replace renames the opening and the closing tag alike, so the third is turned down for
    // its name and not for broken XML.
    const QByteArray refused[] = {
        "",
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><e:Fault/></e:Body></e:Envelope>",
        pullReply("").replace("PullMessagesResponse", "RenewResponse"),
    };
    for (const QByteArray &body : refused)
        EXPECT_FALSE(parsePullMessages(body, 32, &messages, &times)) << body.constData();
    PullPoint pullPoint;
    // The address sits one level down in the subscription reference, and its prefix is declared on
    // that very element. The reply has no times, and it is accepted without them.
    EXPECT_TRUE(parseCreatePullPoint(
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
        "<ev:CreatePullPointSubscriptionResponse xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\">"
        "<ev:SubscriptionReference><a:Address xmlns:a=\"http://www.w3.org/2005/08/addressing\">http://h/sub/1"
        "</a:Address></ev:SubscriptionReference></ev:CreatePullPointSubscriptionResponse></e:Body></e:Envelope>",
        &pullPoint));
    EXPECT_EQ(pullPoint.address, QStringLiteral("http://h/sub/1"));
}
