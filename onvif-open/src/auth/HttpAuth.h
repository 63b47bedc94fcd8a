// HTTP authentication for the library's HTTP and RTSP requests: Basic, and
// Digest with MD5, MD5-sess, SHA-256 or SHA-256-sess (qop "auth" or none);
// and the WS-Security UsernameToken's password digest. Pure functions, no
// I/O (randomBytes() reads the system's random generator).
#ifndef ONVIF_OPEN_HTTP_AUTH_H
#define ONVIF_OPEN_HTTP_AUTH_H

#include <QByteArray>
#include <utility>
#include <vector>

namespace onvifopen {

struct DigestChallenge {
    QByteArray realm;
    QByteArray nonce;
    QByteArray opaque;
    QByteArray algorithm;  // upper-cased: "MD5" (also when absent), "MD5-SESS", "SHA-256", "SHA-256-SESS"
    bool qopAuth = false;  // the server offered qop="auth"
    bool stale = false;
};

// Parses one WWW-Authenticate value. Returns false for a scheme other than
// Digest, a missing nonce or an algorithm we cannot compute.
bool parseDigestChallenge(const QByteArray &headerValue, DigestChallenge *challenge);
// Whether the value names the Basic scheme.
bool isBasicChallenge(const QByteArray &headerValue);

// The one choice among the challenges of a 401 (the lower-case-named
// headers of its head): Digest whenever the server offers one we can
// answer; Basic only when every challenge offered is Basic and basicAllowed.
enum class AuthScheme { None, Digest, Basic };
struct ChosenChallenge {
    AuthScheme scheme = AuthScheme::None;
    DigestChallenge digest;  // for Digest
};
ChosenChallenge chooseChallenge(const std::vector<std::pair<QByteArray, QByteArray>> &headers,
                                bool basicAllowed);

// The value of an Authorization header.
QByteArray basicAuthorization(const QByteArray &user, const QByteArray &password);
// nc is the nonce count of this request (1 for the first with a nonce);
// cnonce goes into the hash with qop and in the -sess algorithms' first
// hash, and into the header only with qop.
QByteArray digestAuthorization(const DigestChallenge &challenge, const QByteArray &user,
                               const QByteArray &password, const QByteArray &method,
                               const QByteArray &uri, unsigned nc, const QByteArray &cnonce);
// The response value alone (lower-case hex), for tests against known vectors.
QByteArray digestResponse(const DigestChallenge &challenge, const QByteArray &user,
                          const QByteArray &password, const QByteArray &method,
                          const QByteArray &uri, unsigned nc, const QByteArray &cnonce);

// WS-Security UsernameToken PasswordDigest: Base64(SHA-1(nonce + created +
// password)), nonce given raw (not Base64).
QByteArray wsseDigest(const QByteArray &rawNonce, const QByteArray &created,
                      const QByteArray &password);

// Fresh random bytes for nonces.
QByteArray randomBytes(int count);

}  // namespace onvifopen

#endif
