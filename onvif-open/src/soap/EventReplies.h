// What the library reads from the replies of the ONVIF events service
// (PullPoint interface) and its subscription manager. Hostile bytes in,
// false for anything that is not the expected response (a SOAP fault
// included); every count and text bounded.
#ifndef ONVIF_OPEN_EVENT_REPLIES_H
#define ONVIF_OPEN_EVENT_REPLIES_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

namespace onvifopen {

// The device's clock and the subscription's end, as the device gave them.
struct SubscriptionTimes {
    QDateTime current;      // may be invalid (the device left it out)
    QDateTime termination;  // may be invalid
};

struct PullPoint {
    QString address;  // the subscription's own address (wsa:Address)
    SubscriptionTimes times;
};

// One tt:Message of a wsnt:NotificationMessage.
struct EventMessage {
    QString topic;      // the topic expression's text ("tns1:VideoSource/MotionAlarm")
    QString operation;  // PropertyOperation: Initialized, Changed, Deleted, or empty
    std::vector<std::pair<QString, QString>> source;  // SimpleItem Name, Value
    std::vector<std::pair<QString, QString>> data;
};

bool parseCreatePullPoint(const QByteArray &body, PullPoint *pullPoint);
// At most maxMessages messages are kept (the rest of the reply is ignored).
bool parsePullMessages(const QByteArray &body, int maxMessages, std::vector<EventMessage> *messages,
                       SubscriptionTimes *times);
bool parseRenew(const QByteArray &body, SubscriptionTimes *times);

}  // namespace onvifopen

#endif
