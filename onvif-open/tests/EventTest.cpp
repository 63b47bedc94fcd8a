// PullMessages replies and the topic table: canned notification messages
// in, event records out; then the subscription against a fake device.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "FakeDevice.h"
#include "TestSupport.h"
#include "device/EventPacing.h"
#include "device/EventTopics.h"
#include "soap/EventReplies.h"
#include "soap/XmlTree.h"

using namespace onvifopen;

namespace {

// Wraps notification messages in a complete PullMessages reply. The prefixes e, ev, n and sc are
// declared here, so the parser has to go by namespace and not by a fixed prefix. The text goes in
// as it stands: an empty array gives a well-formed reply that carries no message.
QByteArray pullReply(const QByteArray &messages) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\" "
           "xmlns:sc=\"http://www.onvif.org/ver10/schema\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\">"
           "<e:Body><ev:PullMessagesResponse><ev:CurrentTime>2024-02-29T10:00:00Z</ev:CurrentTime>"
           "<ev:TerminationTime>2024-02-29T10:01:00Z</ev:TerminationTime>" +
           messages + "</ev:PullMessagesResponse></e:Body></e:Envelope>";
}

// Builds one notification with a single source item and a single data item. The prefixes n and sc
// are bound only by pullReply's envelope, so the result can't be parsed by itself. Arguments are
// pasted in unescaped and must not hold quotes or angle brackets.
QByteArray message(const char *topic, const char *operation, const char *sourceItem, const char *source,
                   const char *dataItem, const char *value) {
    // The first piece has to be a QByteArray: two plain character pointers can't be joined with +.
    return QByteArray("<n:NotificationMessage><n:Topic Dialect=\"d\">") + topic +
           "</n:Topic><n:Message><sc:Message UtcTime=\"2024-02-29T10:00:00Z\" PropertyOperation=\"" + operation +
           "\"><sc:Source><sc:SimpleItem Name=\"" + sourceItem + "\" Value=\"" + source +
           "\"/></sc:Source><sc:Data><sc:SimpleItem Name=\"" + dataItem + "\" Value=\"" + value +
           "\"/></sc:Data></sc:Message></n:Message></n:NotificationMessage>";
}

// Three profiles over two video sources. Channels count distinct sources and not profiles: VS_A is
// channel 0 though two profiles use it, and VS_B is channel 1, where counting by profile would
// give 2. The second profile has no configuration token, so tokens are also left empty here.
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

// Runs each row through the parser and then the topic table, as a real reply would go. A row that
// is not mapped must make eventOf return false.
TEST(Events, TopicsBecomeEventRecords) {
    struct Case {
        const char *name;
        QByteArray message;
        bool mapped;
        int32_t channel, kind, state;
    };
    // State 0 means the event is on and 1 that it is over. A deleted property counts as over even
    // if its value still says true. The numbers in rows that are not mapped are never compared.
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
    // One object serves all rows, so their order matters. The profiles name no digital inputs;
    // these get channels in the order in which they turn up: IN_7 comes first and is 0, IN_3
    // follows and is 1. Swapping those two rows would break both expectations.
    EventChannels channels(twoSources());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EventMessage> messages;
        SubscriptionTimes times;
        ASSERT_TRUE(parsePullMessages(pullReply(c.message), 8, &messages, &times));
        ASSERT_EQ(messages.size(), 1u);
        // No row expects -1, so a field that eventOf forgot to fill shows up as a mismatch.
        ONVIF_SDK_EventInfo info{-1, -1, -1};
        EXPECT_EQ(eventOf(messages[0], channels, &info), c.mapped);
        if (c.mapped) {
            EXPECT_EQ(info.channel, c.channel);
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.state, c.state);
        }
    }
}

// Checks the limit on messages, the namespace rule and the replies that must be refused, then
// reads the address out of a CreatePullPointSubscription reply.
TEST(Events, PullRepliesAreBoundedAndNamespaced) {
    QByteArray many;
    for (int i = 0; i < 40; ++i)
        many += message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "true");
    std::vector<EventMessage> messages;
    SubscriptionTimes times;
    // 40 messages against a limit of 32: the reply is still accepted, and what exceeds the limit
    // is left out.
    ASSERT_TRUE(parsePullMessages(pullReply(many), 32, &messages, &times));
    EXPECT_EQ(messages.size(), 32u);
    // Both times come from pullReply: 10:00:00 to 10:01:00 is 60000 ms.
    EXPECT_EQ(times.current.msecsTo(times.termination), 60000);
    // A message of a foreign namespace is no notification.
    QByteArray foreign = message("tns1:VideoSource/MotionAlarm", "Changed", "Source", "VS_A", "State", "true");
    // Both the opening and the closing tag are renamed, so the reply stays well-formed and only
    // the namespace can be the reason to skip the message.
    foreign.replace("<n:NotificationMessage>", "<f:NotificationMessage xmlns:f=\"urn:elsewhere\">");
    foreign.replace("</n:NotificationMessage>", "</f:NotificationMessage>");
    // The vector still holds the 32 messages of the first parse, so the empty result also shows
    // that parsing replaces old contents and does not append to them.
    ASSERT_TRUE(parsePullMessages(pullReply(foreign), 32, &messages, &times));
    EXPECT_TRUE(messages.empty());
    // An empty body, a SOAP fault, and a reply that is sound but answers another operation. The
    // replacement changes the opening and the closing tag alike, so the last one fails for its
    // name and not for broken XML.
    const QByteArray refused[] = {
        "",
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><e:Fault/></e:Body></e:Envelope>",
        pullReply("").replace("PullMessagesResponse", "RenewResponse"),
    };
    for (const QByteArray &body : refused)
        EXPECT_FALSE(parsePullMessages(body, 32, &messages, &times)) << body.constData();
    PullPoint pullPoint;
    EXPECT_TRUE(parseCreatePullPoint(
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
        "<ev:CreatePullPointSubscriptionResponse xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\">"
        "<ev:SubscriptionReference><a:Address xmlns:a=\"http://www.w3.org/2005/08/addressing\">http://h/sub/1"
        "</a:Address></ev:SubscriptionReference></ev:CreatePullPointSubscriptionResponse></e:Body></e:Envelope>",
        &pullPoint));
    EXPECT_EQ(pullPoint.address, QStringLiteral("http://h/sub/1"));
}

// The subscription against FakeDevice's events service, through the
// ONVIF_SDK_ operations: how hard a camera that answers at once, refuses
// every Renew or names a far end is pulled and renewed.
namespace {

// Atomic because the handler counts while the test's own thread sleeps or reads.
std::atomic<int> gEvents{0};
int32_t KVEX_STDCALL countEvent(int32_t, const ONVIF_SDK_EventInfo *, void *) {
    ++gEvents;
    return 0;
}

// Sets short event timings around each test and puts the defaults back after it. The device is a
// member, so it outlives TearDown and can still answer while UnInit ends the logins.
class OpenEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that the values below have the last word.
        shortTimeouts();
        settings().eventPullMs = 1000;
        settings().eventRetryMs = 100;
        settings().eventRetryMaxMs = 400;
        settings().eventEmptyPullMs = 200;
        settings().eventMessagesPerS = 64;
        settings().watchPeriodMs = 3000;
        ONVIF_SDK_Init();
        // Zeroed before the handler is registered, so that no event of this test is lost from the
        // count.
        gEvents = 0;
        ONVIF_SDK_SetEventCB(&countEvent, nullptr);
    }
    void TearDown() override {
        // The library is shut down before the settings change, so no running subscription sees a
        // mix of test and default values.
        ONVIF_SDK_UnInit();
        const Settings defaults;
        settings().eventPullMs = defaults.eventPullMs.load();
        settings().eventRetryMs = defaults.eventRetryMs.load();
        settings().eventRetryMaxMs = defaults.eventRetryMaxMs.load();
        settings().eventEmptyPullMs = defaults.eventEmptyPullMs.load();
        settings().eventMessagesPerS = defaults.eventMessagesPerS.load();
    }
    // Logs in and activates; the device's counts from then on.
    int32_t activated() {
        const int32_t login = loginTo(device.port());
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning int32_t does not allow. After a failed login the caller goes on with 0.
        EXPECT_NE(login, 0);
        EXPECT_EQ(ONVIF_SDK_ActivateLogin(login), 1);
        return login;
    }
    FakeDevice device;
};

}  // namespace

TEST_F(OpenEvents, ACameraThatAnswersPullsAtOnceIsNotPulledInAStorm) {
    struct Case {
        const char *name;
        int messages;  // in each answer
        int maxPulls;  // in 1.5 s: 200 ms apart when empty; two 64-message seconds when not
        int maxEvents;
    };
    // Empty answers at 200 ms apart give about 8 pulls in 1.5 s, and 12 leaves some slack. With 32
    // messages each, two answers use up a second's 64; 1.5 s touches two such seconds, hence at
    // most 128 events.
    const Case cases[] = {
        {"empty answers", 0, 12, 0},
        {"32 messages each", 32, 12, 2 * 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice::Events events;
        events.messages = c.messages;
        device.setEvents(events);
        gEvents = 0;
        const int32_t login = activated();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(ONVIF_SDK_Logout(login), 1);
        const int pulls = device.count("PullMessages");
        // The lower bound matters as well: a subscription that stalled after its first pull would
        // pass the upper one.
        EXPECT_GE(pulls, 2);
        EXPECT_LE(pulls, c.maxPulls);
        EXPECT_LE(gEvents.load(), c.maxEvents);
        if (c.messages > 0) {
            // At least one whole answer got through, so the cap does not simply swallow
            // everything.
            EXPECT_GE(gEvents.load(), 32);
        }
        // Each case starts from a fresh library, so pacing left from the one before can't affect
        // it. The handler is registered again after Init. The device is cleared last, since the
        // pull count above is a total and not a difference.
        ONVIF_SDK_UnInit();
        ONVIF_SDK_Init();
        ONVIF_SDK_SetEventCB(&countEvent, nullptr);
        device.clear();
    }
}

TEST_F(OpenEvents, FailedRenewsBackOff) {
    // The subscription ends a minute after it began: it is renewed at once,
    // and every Renew fails.
    FakeDevice::Events events;
    events.termination = "2024-02-29T10:20:31Z";
    events.renewFails = true;
    device.setEvents(events);
    const int32_t login = activated();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(ONVIF_SDK_Logout(login), 1);
    // 100, 200, 400, 400 ms apart: four or five, never hundreds.
    EXPECT_GE(device.count("Renew"), 2);
    EXPECT_LE(device.count("Renew"), 8);
    // One more than the Renews allowed: the first subscription is made before any Renew has
    // failed.
    EXPECT_LE(device.count("CreatePullPointSubscription"), 9);
}

// About 7975 years are some 2.5e14 ms, far beyond a 32-bit count. Were the time left cut down to
// that size, it could come out as nearly over and bring a Renew before each pull.
TEST_F(OpenEvents, ATerminationInTheYear9999IsNoRenewBeforeEveryPull) {
    FakeDevice::Events events;
    // The device's delay sets the pace here. With one message in each answer the pause after empty
    // pulls does not come into play.
    events.pullDelayMs = 100;
    events.messages = 1;
    events.termination = "9999-12-31T23:59:59Z";
    device.setEvents(events);
    const int32_t login = activated();
    for (int i = 0; i < 100 && device.count("PullMessages") < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ONVIF_SDK_Logout(login), 1);
    EXPECT_GE(device.count("PullMessages"), 4);
    EXPECT_EQ(device.count("Renew"), 0);
    // One fewer than the pulls: the fourth may still be held by the device when Logout ends it.
    EXPECT_GE(gEvents.load(), 3);
}

// Waits (at most 3 s) until the device was asked for an operation count times.
bool waitForCount(FakeDevice &device, const char *operation, int count) {
    for (int i = 0; i < 150 && device.count(operation) < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counted once more, so a request that came during the last sleep still counts.
    return device.count(operation) >= count;
}

TEST_F(OpenEvents, EveryRequestIsAddressedWithItsActionAndAMessageIdOfItsOwn) {
    // The actions of the services' WSDLs, each operation the login, a PTZ
    // call and the subscription (renewed at once: it ends a second after
    // it began) send.
    const std::map<std::string, std::string> actions = {
        {"GetSystemDateAndTime", "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime"},
        {"GetCapabilities", "http://www.onvif.org/ver10/device/wsdl/GetCapabilities"},
        {"GetProfiles", "http://www.onvif.org/ver10/media/wsdl/GetProfiles"},
        {"GotoHomePosition", "http://www.onvif.org/ver20/ptz/wsdl/GotoHomePosition"},
        {"CreatePullPointSubscription",
         "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest"},
        {"PullMessages", "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest"},
        {"Renew", "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest"},
        {"Unsubscribe", "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest"},
    };
    FakeDevice::Events events;
    events.termination = "2024-02-29T10:20:31Z";
    device.setEvents(events);
    const int32_t login = activated();
    // Code 34 sends GotoHomePosition, the one PTZ operation in the table.
    EXPECT_EQ(ONVIF_SDK_PTZControl(login, 0, 34, 0, 0, 0, 0), 1);
    EXPECT_TRUE(waitForCount(device, "Renew", 1));
    EXPECT_TRUE(waitForCount(device, "PullMessages", 2));
    ASSERT_EQ(ONVIF_SDK_Logout(login), 1);
    // The Unsubscribe may go out after Logout has returned, so it is waited for before the
    // requests are read.
    EXPECT_TRUE(waitForCount(device, "Unsubscribe", 1));

    // A random UUID in lower case: the third group starts with the version, 4, and the fourth with
    // 8, 9, a or b for the variant.
    const QRegularExpression uuid4(
        QStringLiteral("^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const std::string origin = "http://127.0.0.1:" + std::to_string(device.port());
    std::set<std::string> messageIds;
    std::set<std::string> seen;
    // A copy, so requests that arrive during the loop don't disturb it.
    const auto requests = device.requests();
    for (const FakeDevice::Request &r : requests) {
        SCOPED_TRACE(r.operation + " " + r.path);
        const auto envelope = parseXml(QByteArray::fromStdString(r.body));
        ASSERT_TRUE(envelope != nullptr);
        // Also keeps at() below from throwing on an operation that the table lacks.
        ASSERT_EQ(actions.count(r.operation), 1u);
        seen.insert(r.operation);
        const auto header = [&envelope](const char *path) {
            return envelope->textAt(QStringLiteral("s:Header/") + QLatin1String(path)).toStdString();
        };
        EXPECT_EQ(header("wsa:Action"), actions.at(r.operation));
        const std::string messageId = header("wsa:MessageID");
        EXPECT_TRUE(uuid4.match(QString::fromStdString(messageId)).hasMatch()) << messageId;
        // The set spans all requests, so an id repeated by another operation is caught too.
        EXPECT_TRUE(messageIds.insert(messageId).second) << "used twice: " << messageId;
        // The address must name the path that was really asked, which for a pull or a Renew is the
        // subscription's own.
        EXPECT_EQ(header("wsa:To"), origin + r.path);
        EXPECT_EQ(header("wsa:ReplyTo/wsa:Address"), "http://www.w3.org/2005/08/addressing/anonymous");
    }
    // The loop showed that nothing outside the table was sent; this shows that nothing in it was
    // left out.
    EXPECT_EQ(seen.size(), actions.size());
}

TEST_F(OpenEvents, ARefusedRenewEndsTheOldSubscriptionBeforeTheNext) {
    FakeDevice::Events events;
    events.termination = "2024-02-29T10:20:31Z";  // renewed at once
    events.renewFails = true;
    device.setEvents(events);
    const int32_t login = activated();
    // The third subscription means that two Renews were refused before it, which the count at the
    // end relies on.
    EXPECT_TRUE(waitForCount(device, "CreatePullPointSubscription", 3));
    ASSERT_EQ(ONVIF_SDK_Logout(login), 1);
    // Each Renew is followed by one Unsubscribe, the last perhaps the
    // logout's, sent after Logout returned.
    EXPECT_TRUE(waitForCount(device, "Unsubscribe", device.count("Renew")));
    const auto requests = device.requests();
    int refused = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].operation != "Renew")
            continue;
        // The next subscription step after a refused Renew: an Unsubscribe
        // of the same subscription, then (unless the logout came first) a
        // new one.
        ++refused;
        // Other requests, such as pulls or the watch's clock reads, may lie in between and are
        // passed over.
        size_t next = i + 1;
        while (next < requests.size() && requests[next].operation != "Unsubscribe" &&
               requests[next].operation != "CreatePullPointSubscription")
            ++next;
        // Has to stop the test here, as next is used as an index below.
        ASSERT_LT(next, requests.size()) << "nothing after Renew " << i;
        EXPECT_EQ(requests[next].operation, "Unsubscribe") << "after Renew " << i;
        // Same path, so it is the refused subscription that is ended and not another one.
        EXPECT_EQ(requests[next].path, requests[i].path);
    }
    EXPECT_GE(refused, 2);
}

TEST(EventPacing, BackOffDoublesToItsCapAndMessagesAreCappedASecond) {
    // First delay 100 ms, cap 400 ms, pause after an empty pull 200 ms, and 10 messages a second.
    EventPacing pacing(100, 400, 200, 10);
    for (int expected : {100, 200, 400, 400})
        EXPECT_EQ(pacing.failed(), expected);
    // One success takes the delay back to its start, not merely one step down.
    pacing.succeeded();
    EXPECT_EQ(pacing.failed(), 100);

    const auto t0 = EventPacing::Clock::now();
    // Times are handed in, so a whole second can pass without any sleep.
    const auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
    EXPECT_EQ(pacing.admit(8, at(0)), 8);
    EXPECT_EQ(pacing.pullDelayMs(8, at(0)), 0);      // two of the second's ten left
    // 8 of the 10 are used, so 2 of these 8 pass and the other 6 count as dropped.
    EXPECT_EQ(pacing.admit(8, at(100)), 2);
    EXPECT_EQ(pacing.dropped(), 6);
    // Nothing is left of a second that began at 0, so 1000 - 100 = 900 ms remain.
    EXPECT_EQ(pacing.pullDelayMs(8, at(100)), 900);  // the rest of the second
    EXPECT_EQ(pacing.admit(8, at(1000)), 8);         // a new second
    EXPECT_EQ(pacing.pullDelayMs(0, at(1000)), 200); // nothing came: the pause
}
