// One HTTP response read as its bytes arrive: the head (100 Continue heads
// before it skipped, together within the head limit), then a body framed by
// Content-Length, chunked, or the end of the connection. Pure: no I/O; the
// caller appends what it read to buffer() (never more than room()) and
// calls advance(), or closed() at the end of the connection.
#ifndef ONVIF_OPEN_RESPONSE_READER_H
#define ONVIF_OPEN_RESPONSE_READER_H

#include <QByteArray>

#include "net/MessageHead.h"
#include "support/Failure.h"
#include "support/Limits.h"

namespace onvifopen {

struct HttpLimits {
    int maxHeadBytes = limits::kHttpHeadBytes;
    int maxBodyBytes = limits::kHttpBodyBytes;
};

class ResponseReader {
public:
    enum class State { NeedMore, Complete, Failed };
    explicit ResponseReader(const HttpLimits &limits);

    QByteArray &buffer() { return buffer_; }
    // Bytes the buffer may still take.
    int room() const { return cap_ - static_cast<int>(buffer_.size()); }
    // After bytes were appended: Complete (head() and takeBody()), Failed
    // (failure()) or NeedMore.
    State advance();
    // The peer closed: a body without a length ends here, anything else failed.
    State closed();

    const MessageHead &head() const { return head_; }
    QByteArray takeBody() { return std::move(body_); }
    Failure failure() const { return failure_; }

private:
    State fail(Failure why);

    const HttpLimits limits_;
    const int cap_;  // head, body and chunk framing together
    QByteArray buffer_;
    MessageHead head_;
    int headBytes_ = 0;
    int interimBytes_ = 0;  // of the 100 Continue heads skipped so far
    bool haveHead_ = false;
    bool chunked_ = false;    // with the head: the body's framing
    long long length_ = -1;   // and its Content-Length
    ChunkedDecoder decoder_;
    QByteArray body_;
    Failure failure_ = Failure::None;
};

}  // namespace onvifopen

#endif
