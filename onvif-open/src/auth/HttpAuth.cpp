#include "auth/HttpAuth.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

namespace onvifopen {
namespace {

// Splits `a="x", b=y` into name/value pairs; quoted values may hold commas
// and backslash escapes.
template <typename Fn>
void forEachParam(const QByteArray &text, int from, Fn fn) {
    int i = from;
    const int n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ',' || text[i] == '\t'))
            ++i;
        int nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ',' && text[i] != ' ')
            ++i;
        const QByteArray name = text.mid(nameStart, i - nameStart).trimmed().toLower();
        while (i < n && text[i] == ' ')
            ++i;
        QByteArray value;
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && text[i] == ' ')
                ++i;
            if (i < n && text[i] == '"') {
                ++i;
                while (i < n && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < n)
                        ++i;
                    value.append(text[i]);
                    ++i;
                }
                ++i;
            } else {
                const int valueStart = i;
                while (i < n && text[i] != ',')
                    ++i;
                value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        if (!name.isEmpty())
            fn(name, value);
    }
}

QCryptographicHash::Algorithm hashOf(const QByteArray &algorithm) {
    return algorithm.startsWith("SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
}

QByteArray hexHash(QCryptographicHash::Algorithm algorithm, const QByteArray &data) {
    return QCryptographicHash::hash(data, algorithm).toHex();
}

QByteArray quoted(const QByteArray &value) {
    QByteArray out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    return out + "\"";
}

}  // namespace

bool isBasicChallenge(const QByteArray &headerValue) {
    return headerValue.trimmed().toLower().startsWith("basic");
}

bool parseDigestChallenge(const QByteArray &headerValue, DigestChallenge *challenge) {
    const QByteArray value = headerValue.trimmed();
    if (!value.toLower().startsWith("digest ") )
        return false;
    DigestChallenge parsed;
    forEachParam(value, 7, [&parsed](const QByteArray &name, const QByteArray &v) {
        if (name == "realm")
            parsed.realm = v;
        else if (name == "nonce")
            parsed.nonce = v;
        else if (name == "opaque")
            parsed.opaque = v;
        else if (name == "algorithm")
            parsed.algorithm = v.toUpper();
        else if (name == "stale")
            parsed.stale = v.toLower() == "true";
        else if (name == "qop") {
            for (const QByteArray &q : v.split(','))
                if (q.trimmed().toLower() == "auth")
                    parsed.qopAuth = true;
        }
    });
    if (parsed.nonce.isEmpty())
        return false;
    if (parsed.algorithm.isEmpty())
        parsed.algorithm = "MD5";
    if (parsed.algorithm != "MD5" && parsed.algorithm != "MD5-SESS" && parsed.algorithm != "SHA-256" &&
        parsed.algorithm != "SHA-256-SESS")
        return false;
    *challenge = parsed;
    return true;
}

ChosenChallenge chooseChallenge(const std::vector<std::pair<QByteArray, QByteArray>> &headers,
                                bool basicAllowed) {
    ChosenChallenge chosen;
    int offered = 0;
    int basic = 0;
    for (const auto &h : headers) {
        if (h.first != "www-authenticate")
            continue;
        ++offered;
        if (isBasicChallenge(h.second)) {
            ++basic;
        } else if (chosen.scheme != AuthScheme::Digest && parseDigestChallenge(h.second, &chosen.digest)) {
            chosen.scheme = AuthScheme::Digest;
        }
    }
    if (chosen.scheme == AuthScheme::None && offered > 0 && basic == offered && basicAllowed)
        chosen.scheme = AuthScheme::Basic;
    return chosen;
}

QByteArray basicAuthorization(const QByteArray &user, const QByteArray &password) {
    return "Basic " + (user + ":" + password).toBase64();
}

QByteArray digestResponse(const DigestChallenge &c, const QByteArray &user,
                          const QByteArray &password, const QByteArray &method,
                          const QByteArray &uri, unsigned nc, const QByteArray &cnonce) {
    const auto algorithm = hashOf(c.algorithm);
    QByteArray ha1 = hexHash(algorithm, user + ":" + c.realm + ":" + password);
    if (c.algorithm.endsWith("-SESS"))
        ha1 = hexHash(algorithm, ha1 + ":" + c.nonce + ":" + cnonce);
    const QByteArray ha2 = hexHash(algorithm, method + ":" + uri);
    if (c.qopAuth) {
        const QByteArray ncText = QByteArray::number(nc, 16).rightJustified(8, '0');
        return hexHash(algorithm, ha1 + ":" + c.nonce + ":" + ncText + ":" + cnonce + ":auth:" + ha2);
    }
    return hexHash(algorithm, ha1 + ":" + c.nonce + ":" + ha2);
}

QByteArray digestAuthorization(const DigestChallenge &c, const QByteArray &user,
                               const QByteArray &password, const QByteArray &method,
                               const QByteArray &uri, unsigned nc, const QByteArray &cnonce) {
    QByteArray out = "Digest username=" + quoted(user) + ", realm=" + quoted(c.realm) +
                     ", nonce=" + quoted(c.nonce) + ", uri=" + quoted(uri) +
                     ", response=\"" + digestResponse(c, user, password, method, uri, nc, cnonce) +
                     "\"";
    if (c.algorithm != "MD5")
        out += ", algorithm=" + c.algorithm;
    if (!c.opaque.isEmpty())
        out += ", opaque=" + quoted(c.opaque);
    if (c.qopAuth)
        out += ", qop=auth, nc=" + QByteArray::number(nc, 16).rightJustified(8, '0') +
               ", cnonce=" + quoted(cnonce);
    return out;
}

QByteArray wsseDigest(const QByteArray &rawNonce, const QByteArray &created,
                      const QByteArray &password) {
    return QCryptographicHash::hash(rawNonce + created + password, QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return out;
}

}  // namespace onvifopen
