// The client's side of one RTSP connection on bytes alone: the text of a
// request with its CSeq, credentials and session, the answer to a 401's
// challenge, and the Session and Transport headers of a SETUP reply
// (RFC 2326 12.37, 12.39). Pure: no I/O, hostile header values.
#ifndef ONVIF_OPEN_RTSP_REQUEST_H
#define ONVIF_OPEN_RTSP_REQUEST_H

#include <QByteArray>
#include <cstdint>

#include "auth/HttpAuth.h"
#include "net/MessageHead.h"

namespace onvifopen {

class RtspRequests {
public:
    RtspRequests(const QByteArray &user, const QByteArray &password) : user_(user), password_(password) {}
    // The whole request; *cseq receives its sequence number.
    QByteArray build(const QByteArray &method, const QByteArray &url, const QByteArray &extra, int *cseq);
    // Takes the challenge of a 401 reply (Digest first, else Basic); false
    // when it offers nothing we can answer (the kept challenge is then
    // dropped: later requests carry no Authorization) or there are no
    // credentials.
    bool answer(const MessageHead &reply);
    void setSession(const QByteArray &session) { session_ = session; }

private:
    QByteArray user_, password_;
    QByteArray session_;
    int cseq_ = 0;
    DigestChallenge digest_;
    bool haveDigest_ = false;
    bool basic_ = false;
    unsigned nonceCount_ = 0;
};

struct SessionHeader {
    QByteArray id;
    int timeoutS = 60;  // RFC 2326's default when the server names none
};
// False for a missing or oversized id.
bool parseSessionHeader(const QByteArray &value, SessionHeader *session);

struct TransportReply {
    int interleavedRtp = -1;   // interleaved=a-b: a, or -1
    int interleavedRtcp = -1;  // b, or -1
    int serverRtpPort = 0;     // server_port=a-b: a (UDP), or 0
    int serverRtcpPort = 0;    // b, or a + 1, or 0
    bool haveSsrc = false;
    uint32_t ssrc = 0;
};
TransportReply parseTransportHeader(const QByteArray &value);

}  // namespace onvifopen

#endif
