/*
 * Reads an SDP text line by line, picks its first video media and works out the URL its control
 * attribute stands for. Values gather in a local SdpVideo that is copied out only on success, so a
 * failed parse leaves the caller's struct as it was. resolveControl is then given the control
 * value found here and the base URL of the DESCRIBE reply.
 */
#include "rtsp/Sdp.h"

#include <QList>

#include "support/Limits.h"

namespace onvifopen {
namespace {

void addSprop(const QByteArray &value, std::vector<QByteArray> *sets) {
    for (const QByteArray &piece : value.split(',')) {
        const QByteArray nal = QByteArray::fromBase64(piece.trimmed());
        // Pieces that decode to nothing or are too large are skipped, and those past the count
        // limit are dropped; none of them fails the parse.
        if (!nal.isEmpty() && nal.size() <= static_cast<int>(limits::kParameterSetBytes) && sets->size() < limits::kParameterSetsOfSdp)
            sets->push_back(nal);
    }
}

}  // namespace

bool parseSdpVideo(const QByteArray &sdp, SdpVideo *video) {
    if (sdp.size() > limits::kRtspBodyBytes)
        return false;
    SdpVideo parsed;
    QByteArray sessionControl;
    bool inVideo = false;
    bool found = false;
    for (QByteArray line : sdp.split('\n')) {
        line = line.trimmed();
        if (line.size() < 2 || line[1] != '=')
            continue;
        if (line.startsWith("m=")) {
            if (found)
                break;  // only the first video media
            const QList<QByteArray> words = line.mid(2).split(' ');
            // "m=video 0 RTP/AVP 96" splits into four words, the last being the payload type 96.
            // Further payload types on the line are ignored.
            inVideo = words.size() >= 4 && words[0] == "video";
            if (inVideo) {
                bool ok = false;
                parsed.payloadType = words[3].toInt(&ok);
                if (!ok || parsed.payloadType < 0 || parsed.payloadType > 127)
                    return false;
                found = true;
            }
            continue;
        }
        if (!line.startsWith("a="))
            continue;
        const QByteArray attribute = line.mid(2);
        if (attribute.startsWith("control:")) {
            if (inVideo)
                parsed.control = attribute.mid(8).trimmed();
            else if (!found)
                sessionControl = attribute.mid(8).trimmed();
            continue;
        }
        if (!inVideo)
            continue;
        const int space = attribute.indexOf(' ');
        if (space < 0)
            continue;
        const QByteArray key = attribute.left(space);
        const int colon = key.indexOf(':');
        // Keeps only attributes of the chosen payload type: for 96, "rtpmap:96 H264/90000" passes
        // and yields the encoding H264, while "rtpmap:97 ..." is skipped.
        if (colon < 0 || key.mid(colon + 1).toInt() != parsed.payloadType)
            continue;
        const QByteArray rest = attribute.mid(space + 1).trimmed();
        if (key.startsWith("rtpmap:")) {
            parsed.encoding = rest.left(rest.indexOf('/')).toUpper();
        } else if (key.startsWith("fmtp:")) {
            for (const QByteArray &param : rest.split(';')) {
                // Split at the first '=' only, because base64 padding can put more of them at the
                // end of the value.
                const int eq = param.indexOf('=');
                if (eq < 0)
                    continue;
                const QByteArray name = param.left(eq).trimmed().toLower();
                const QByteArray value = param.mid(eq + 1).trimmed();
                if (name == "sprop-parameter-sets" || name == "sprop-vps" || name == "sprop-sps" ||
                    name == "sprop-pps")
                    addSprop(value, &parsed.parameterSets);
            }
        }
    }
    if (!found)
        return false;
    if (parsed.control.isEmpty())
        parsed.control = sessionControl;
    if (parsed.encoding == "H264")
        parsed.codec = VideoCodec::H264;
    else if (parsed.encoding == "H265")
        parsed.codec = VideoCodec::H265;
    *video = parsed;
    return true;
}

QByteArray resolveControl(const QByteArray &base, const QByteArray &control) {
    if (control.isEmpty() || control == "*")
        return base;
    if (control.toLower().startsWith("rtsp://"))
        return control;
    if (base.endsWith('/'))
        return base + control;
    return base + "/" + control;
}

}  // namespace onvifopen
