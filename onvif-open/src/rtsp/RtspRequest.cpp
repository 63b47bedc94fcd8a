#include "rtsp/RtspRequest.h"

#include <algorithm>

#include "support/Limits.h"
#include "support/Settings.h"

namespace onvifopen {

QByteArray RtspRequests::build(const QByteArray &method, const QByteArray &url, const QByteArray &extra,
                               int *cseq) {
    *cseq = ++cseq_;
    QByteArray text = method + " " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(*cseq) +
                      "\r\nUser-Agent: onvif-open\r\n";
    if (haveDigest_)
        text += "Authorization: " +
                digestAuthorization(digest_, user_, password_, method, url, ++nonceCount_, randomBytes(8).toHex()) +
                "\r\n";
    else if (basic_)
        text += "Authorization: " + basicAuthorization(user_, password_) + "\r\n";
    if (!session_.isEmpty())
        text += "Session: " + session_ + "\r\n";
    text += extra + "\r\n";
    return text;
}

bool RtspRequests::answer(const MessageHead &reply) {
    if (user_.isEmpty())
        return false;
    // The same choice as for HTTP: Digest whenever offered, Basic only alone
    // and only where the setting allows it.
    const ChosenChallenge chosen = chooseChallenge(reply.headers, settings().allowBasic.load());
    if (chosen.scheme == AuthScheme::Digest) {
        digest_ = chosen.digest;
        haveDigest_ = true;
        nonceCount_ = 0;
    } else if (chosen.scheme == AuthScheme::Basic) {
        basic_ = true;
    } else {
        // Nothing we can answer (a Digest algorithm we refuse, say): the
        // kept challenge was just turned down, so no later request sends it.
        haveDigest_ = false;
        basic_ = false;
    }
    return chosen.scheme != AuthScheme::None;
}

bool parseSessionHeader(const QByteArray &value, SessionHeader *session) {
    const QList<QByteArray> parts = value.split(';');
    SessionHeader parsed;
    parsed.id = parts.front().trimmed();
    if (parsed.id.isEmpty() || parsed.id.size() > limits::kRtspSessionIdBytes)
        return false;
    for (const QByteArray &part : parts) {
        const QByteArray p = part.trimmed().toLower();
        if (p.startsWith("timeout=")) {
            const int t = p.mid(8).toInt();
            if (t > 0)
                parsed.timeoutS = std::min(t, limits::kRtspSessionTimeoutMaxS);
        }
    }
    *session = parsed;
    return true;
}

namespace {
// "a-b" or "a": false for anything out of 0..max.
bool readPair(const QByteArray &text, int max, int *first, int *second) {
    const QList<QByteArray> numbers = text.split('-');
    bool ok = false;
    *first = numbers.front().trimmed().toInt(&ok);
    if (!ok || *first < 0 || *first > max)
        return false;
    *second = -1;
    if (numbers.size() > 1) {
        *second = numbers[1].trimmed().toInt(&ok);
        if (!ok || *second < 0 || *second > max)
            *second = -1;
    }
    return true;
}
}  // namespace

TransportReply parseTransportHeader(const QByteArray &value) {
    TransportReply reply;
    // Only the first transport of a list counts (the one the server chose).
    for (const QByteArray &part : value.split(',').front().split(';')) {
        const QByteArray p = part.trimmed().toLower();
        int a = 0, b = 0;
        if (p.startsWith("interleaved=") && readPair(p.mid(12), 255, &a, &b)) {
            reply.interleavedRtp = a;
            reply.interleavedRtcp = b;
        } else if (p.startsWith("server_port=") && readPair(p.mid(12), 65535, &a, &b) && a > 0) {
            reply.serverRtpPort = a;
            reply.serverRtcpPort = b > 0 ? b : (a < 65535 ? a + 1 : 0);
        } else if (p.startsWith("ssrc=")) {
            bool ok = false;
            const QByteArray hex = p.mid(5).trimmed();
            const uint32_t v = hex.size() <= 8 ? hex.toUInt(&ok, 16) : 0;
            reply.haveSsrc = ok;
            reply.ssrc = v;
        }
    }
    return reply;
}

}  // namespace onvifopen
