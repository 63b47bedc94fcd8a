/*
 * Reads a message head from the front of a receive buffer and decodes a chunked body behind it,
 * without doing any I/O. Callers feed the growing buffer again after each NeedMore; outputs are
 * written only on Complete. The head parser starts from the front each time, while ChunkedDecoder
 * keeps its position and the body so far between calls.
 */
#include "net/MessageHead.h"

#include "support/Limits.h"

namespace onvifopen {

QByteArray MessageHead::header(const QByteArray &lowerName) const {
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return QByteArray();
}

// The first content-length line decides, later ones are not looked at. "42" gives 42; "-5", "4x"
// and an empty value give -2, so a caller can tell a bad length from an absent one.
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
    // The earlier blank line ends the head. With "\n\n" at 30 and "\r\n\r\n" at 90 the head is 32
    // bytes long, and what follows belongs to the body.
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
        // Exactly three characters are read, so the reason phrase is never part of the number:
        // "HTTP/1.1 200 OK" gives 200.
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
        // A line without a colon, or with nothing before it, fails the whole head; folded
        // continuation lines get no special handling.
        if (colon <= 0)
            return HeadResult::Bad;
        parsed.headers.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    *head = std::move(parsed);
    *headBytes = end + endLength;
    return HeadResult::Complete;
}

HeadResult ChunkedDecoder::decode(const QByteArray &buffer, int from) {
    // Taken anew in each call because the caller's buffer may have been reallocated as it grew.
    // pos_ is an offset from `from`, so it stays valid.
    const char *const base = buffer.constData() + from;
    const int size = buffer.size() - from;
    // Finds the CRLF that ends the line at pos, or -1.
    auto lineEnd = [&](int pos) {
        const int at = buffer.indexOf("\r\n", from + pos);
        return at < 0 ? -1 : at - from;
    };
    for (;;) {
        if (inTrailer_) {
            // Trailer lines end with an empty line.
            const int end = lineEnd(pos_);
            if (end < 0)
                return size - pos_ > limits::kHttpTrailerLineBytes ? HeadResult::Bad : HeadResult::NeedMore;
            const bool empty = end == pos_;
            pos_ = end + 2;
            if (empty)
                return HeadResult::Complete;
            continue;
        }
        const int end = lineEnd(pos_);
        if (end < 0)
            return size - pos_ > limits::kHttpChunkSizeLineBytes ? HeadResult::Bad : HeadResult::NeedMore;
        QByteArray sizeText = QByteArray::fromRawData(base + pos_, end - pos_);
        const int semicolon = sizeText.indexOf(';');
        // Chunk extensions are cut off before the hex number is read: "1a;name=x" is a chunk of 26
        // bytes.
        if (semicolon >= 0)
            sizeText.truncate(semicolon);
        sizeText = sizeText.trimmed();
        bool ok = false;
        const long long chunk = sizeText.toLongLong(&ok, 16);
        // The size is compared with the room left, not added to the body first, so no sum can
        // overflow. With a cap of 100 and 90 bytes decoded, a chunk of 11 is Bad.
        if (!ok || chunk < 0 || sizeText.size() > 8 || chunk > maxBodyBytes_ - body_.size())
            return HeadResult::Bad;
        if (chunk == 0) {
            pos_ = end + 2;
            inTrailer_ = true;
            continue;
        }
        const int data = end + 2;
        // pos_ still points at the size line here, so a chunk is appended only once it and its
        // closing CRLF are both in, and never twice.
        if (size - data < chunk + 2)
            return HeadResult::NeedMore;  // the size line is read again with the rest
        if (base[data + chunk] != '\r' || base[data + chunk + 1] != '\n')
            return HeadResult::Bad;
        body_.append(base + data, static_cast<int>(chunk));
        pos_ = data + static_cast<int>(chunk) + 2;
    }
}

// A fresh decoder is used for each call, so after NeedMore the next call decodes from the start
// again.
HeadResult decodeChunked(const QByteArray &buffer, int maxBodyBytes, QByteArray *body,
                         int *consumed) {
    ChunkedDecoder decoder(maxBodyBytes);
    const HeadResult r = decoder.decode(buffer, 0);
    if (r == HeadResult::Complete) {
        *consumed = decoder.consumed();
        *body = decoder.takeBody();
    }
    return r;
}

}  // namespace onvifopen
