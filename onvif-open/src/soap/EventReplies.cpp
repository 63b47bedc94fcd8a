/*
 * Turns the XML replies to CreatePullPointSubscription, PullMessages and Renew into plain structs.
 * Each parser has responseIn find its response element, returns false when there is none, and
 * otherwise copies the texts out before the parsed tree is freed. Results are written only on
 * success, and a missing or unreadable time does not fail a parse but comes out as an invalid
 * QDateTime.
 */
#include "soap/EventReplies.h"

#include "soap/XmlTree.h"
#include "support/Limits.h"

namespace onvifopen {
namespace {


QDateTime dateTimeOf(const XmlElement *e) {
    if (e == nullptr)
        return QDateTime();
    // Cut to a fixed length before parsing, which bounds the work on an overlong text. The format
    // with milliseconds is tried first, then the plain one.
    QDateTime t = QDateTime::fromString(e->text.left(limits::kDateTimeChars), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(e->text.left(limits::kDateTimeChars), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// The returned document owns the tree that *response points into, so the caller must keep it for
// as long as it uses the response. *response stays null for unreadable XML, a Fault, or a body
// without the named element.
std::unique_ptr<XmlElement> responseIn(const QByteArray &body, const QString &name, const XmlElement **response) {
    auto document = parseXml(body);
    *response = nullptr;
    if (document == nullptr)
        return document;
    // Envelope, Body and Fault must all carry the same one of the two prefixes.
    for (const QString &soap : {QStringLiteral("s:"), QStringLiteral("s11:")}) {
        if (!document->is(soap + QLatin1String("Envelope")))
            continue;
        const XmlElement *b = document->child(soap + QLatin1String("Body"));
        if (b != nullptr && b->child(soap + QLatin1String("Fault")) == nullptr)
            *response = b->child(name);
    }
    return document;
}

void itemsOf(const XmlElement *parent, std::vector<std::pair<QString, QString>> *items) {
    if (parent == nullptr)
        return;
    for (const auto &c : parent->children) {
        // Items past the limit are dropped without failing the message.
        if (!c->is(QStringLiteral("tt:SimpleItem")) || static_cast<int>(items->size()) >= limits::kEventItems)
            continue;
        items->emplace_back(c->attribute(QStringLiteral("Name")).left(limits::kEventTextChars),
                            c->attribute(QStringLiteral("Value")).left(limits::kEventTextChars));
    }
}

}  // namespace

bool parseCreatePullPoint(const QByteArray &body, PullPoint *pullPoint) {
    const XmlElement *r = nullptr;
    const auto document = responseIn(body, QStringLiteral("tev:CreatePullPointSubscriptionResponse"), &r);
    if (r == nullptr)
        return false;
    PullPoint parsed;
    parsed.address = r->textAt(QStringLiteral("tev:SubscriptionReference/wsa:Address"));
    // An overlong address is refused, not shortened like the event texts, since a cut address
    // would point somewhere else.
    if (parsed.address.isEmpty() || parsed.address.size() > limits::kEventAddressChars)
        return false;
    parsed.times.current = dateTimeOf(r->child(QStringLiteral("wsnt:CurrentTime")));
    parsed.times.termination = dateTimeOf(r->child(QStringLiteral("wsnt:TerminationTime")));
    *pullPoint = parsed;
    return true;
}

bool parsePullMessages(const QByteArray &body, int maxMessages, std::vector<EventMessage> *messages,
                       SubscriptionTimes *times) {
    const XmlElement *r = nullptr;
    const auto document = responseIn(body, QStringLiteral("tev:PullMessagesResponse"), &r);
    if (r == nullptr)
        return false;
    std::vector<EventMessage> parsed;
    for (const auto &n : r->children) {
        if (!n->is(QStringLiteral("wsnt:NotificationMessage")))
            continue;
        // Counts only messages that were kept: a notification without a tt:Message inside is
        // skipped and takes no place. The rest of the list is left out, and the call still
        // succeeds.
        if (static_cast<int>(parsed.size()) >= maxMessages)
            break;
        const XmlElement *message = n->path(QStringLiteral("wsnt:Message/tt:Message"));
        if (message == nullptr)
            continue;
        EventMessage m;
        m.topic = n->textAt(QStringLiteral("wsnt:Topic")).left(limits::kEventTextChars);
        m.operation = message->attribute(QStringLiteral("PropertyOperation")).left(limits::kEventTextChars);
        itemsOf(message->child(QStringLiteral("tt:Source")), &m.source);
        itemsOf(message->child(QStringLiteral("tt:Data")), &m.data);
        parsed.push_back(std::move(m));
    }
    times->current = dateTimeOf(r->child(QStringLiteral("tev:CurrentTime")));
    times->termination = dateTimeOf(r->child(QStringLiteral("tev:TerminationTime")));
    *messages = std::move(parsed);
    return true;
}

bool parseRenew(const QByteArray &body, SubscriptionTimes *times) {
    const XmlElement *r = nullptr;
    const auto document = responseIn(body, QStringLiteral("wsnt:RenewResponse"), &r);
    if (r == nullptr)
        return false;
    times->current = dateTimeOf(r->child(QStringLiteral("wsnt:CurrentTime")));
    times->termination = dateTimeOf(r->child(QStringLiteral("wsnt:TerminationTime")));
    return true;
}

}  // namespace onvifopen
