#include "net/MessageHead.h"

#include "support/Limits.h"

namespace onvifopen {

QByteArray MessageHead::header(const QByteArray &lowerName) const {
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return QByteArray();
}

long long MessageHead::contentLength() const {
    for (const auto &h : headers) {
        if (h.first != "content-length")
            continue;
        bool ok = false;
        const long long v = h.second.toLongLong(&ok);
        return ok && v >= 0 ? v : -2;
    }
    return -1;
}

HeadResult parseMessageHead(const QByteArray &buffer, int maxHeadBytes, MessageHead *head,
                            int *headBytes) {
    int end = buffer.indexOf("\r\n\r\n");
    int endLength = 4;
    const int bareEnd = buffer.indexOf("\n\n");
    if (bareEnd >= 0 && (end < 0 || bareEnd < end)) {
        end = bareEnd;
        endLength = 2;
    }
    if (end < 0)
        return buffer.size() > maxHeadBytes ? HeadResult::Bad : HeadResult::NeedMore;
    if (end + endLength > maxHeadBytes)
        return HeadResult::Bad;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    if (lines.size() > limits::kHeadLines)
        return HeadResult::Bad;
    MessageHead parsed;
    const QByteArray first = lines.front().trimmed();
    const int space = first.indexOf(' ');
    if (space <= 0)
        return HeadResult::Bad;
    const QByteArray word = first.left(space);
    if (word.startsWith("HTTP/") || word.startsWith("RTSP/")) {
        parsed.protocol = word;
        bool ok = false;
        parsed.status = first.mid(space + 1, 3).toInt(&ok);
        if (!ok || parsed.status < 100 || parsed.status > 999)
            return HeadResult::Bad;
    } else {
        parsed.method = word;
        const int lastSpace = first.lastIndexOf(' ');
        parsed.protocol = first.mid(lastSpace + 1);
        if (!parsed.protocol.startsWith("RTSP/") && !parsed.protocol.startsWith("HTTP/"))
            return HeadResult::Bad;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return HeadResult::Bad;
        parsed.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    *head = std::move(parsed);
    *headBytes = end + endLength;
    return HeadResult::Complete;
}

HeadResult decodeChunked(const QByteArray &buffer, int maxBodyBytes, QByteArray *body,
                         int *consumed) {
    QByteArray out;
    int pos = 0;
    for (;;) {
        const int lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return buffer.size() - pos > 64 ? HeadResult::Bad : HeadResult::NeedMore;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        const int semicolon = sizeText.indexOf(';');
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const long long size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0 || sizeText.size() > 8 || size > maxBodyBytes - out.size())
            return HeadResult::Bad;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines end with an empty line.
            for (;;) {
                const int trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return buffer.size() - pos > limits::kHttpTrailerLineBytes ? HeadResult::Bad : HeadResult::NeedMore;
                const bool empty = trailerEnd == pos;
                pos = trailerEnd + 2;
                if (empty)
                    break;
            }
            *body = std::move(out);
            *consumed = pos;
            return HeadResult::Complete;
        }
        if (buffer.size() - pos < size + 2)
            return HeadResult::NeedMore;
        out.append(buffer.constData() + pos, static_cast<int>(size));
        pos += static_cast<int>(size);
        if (buffer.mid(pos, 2) != "\r\n")
            return HeadResult::Bad;
        pos += 2;
    }
}

}  // namespace onvifopen
