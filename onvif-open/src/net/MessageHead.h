// The head of an HTTP or RTSP response ("HTTP/1.1 200 OK" or "RTSP/1.0 200
// OK", header lines, blank line), read from the front of a receive buffer.
// Pure: no I/O, hostile input; the head may not exceed maxHeadBytes.
#ifndef ONVIF_OPEN_MESSAGE_HEAD_H
#define ONVIF_OPEN_MESSAGE_HEAD_H

#include <QByteArray>
#include <QList>
#include <utility>
#include <vector>

namespace onvifopen {

struct MessageHead {
    QByteArray protocol;  // "HTTP/1.1", "RTSP/1.0"
    int status = 0;       // 0 for a request line
    QByteArray method;    // set for a request line (a server's own request)
    std::vector<std::pair<QByteArray, QByteArray>> headers;  // names lower-case
    // The value of the first header of this (lower-case) name, or empty.
    QByteArray header(const QByteArray &lowerName) const;
    // Content-Length: -1 when absent, -2 when malformed or negative.
    long long contentLength() const;
};

enum class HeadResult { NeedMore, Complete, Bad };

// On Complete, *headBytes is the length of the head including its blank line.
HeadResult parseMessageHead(const QByteArray &buffer, int maxHeadBytes, MessageHead *head,
                            int *headBytes);

// Decodes a chunked body as it arrives. decode() is given the bytes that
// came so far each time (the body's first byte at buffer[from]) and goes on
// where the last call stopped: a body that comes in n reads costs its
// length once, not n times. NeedMore until the last chunk and its trailer
// are in; Bad for malformed sizes or a body past maxBodyBytes.
class ChunkedDecoder {
public:
    explicit ChunkedDecoder(int maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}
    HeadResult decode(const QByteArray &buffer, int from);
    // On Complete: the body, and the bytes from `from` that it took.
    QByteArray takeBody() { return std::move(body_); }
    int consumed() const { return pos_; }

private:
    int maxBodyBytes_;
    int pos_ = 0;             // from `from`: the first byte not decoded yet
    bool inTrailer_ = false;  // the last chunk is in; trailer lines follow
    QByteArray body_;
};

// The same for a buffer that holds the whole body: on Complete, *consumed
// bytes of buffer were used.
HeadResult decodeChunked(const QByteArray &buffer, int maxBodyBytes, QByteArray *body,
                         int *consumed);

}  // namespace onvifopen

#endif
