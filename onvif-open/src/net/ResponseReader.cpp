#include "net/ResponseReader.h"

namespace onvifopen {

ResponseReader::ResponseReader(const HttpLimits &limits)
    : limits_(limits),
      cap_(limits.maxHeadBytes + limits.maxBodyBytes + limits::kHttpChunkFramingBytes),
      decoder_(limits.maxBodyBytes) {}

ResponseReader::State ResponseReader::fail(Failure why) {
    failure_ = why;
    return State::Failed;
}

ResponseReader::State ResponseReader::advance() {
    while (!haveHead_) {
        const HeadResult r = parseMessageHead(buffer_, limits_.maxHeadBytes, &head_, &headBytes_);
        if (r == HeadResult::Bad)
            return fail(buffer_.size() > limits_.maxHeadBytes ? Failure::TooLarge : Failure::Malformed);
        if (r == HeadResult::NeedMore)
            return buffer_.size() >= cap_ ? fail(Failure::TooLarge) : State::NeedMore;
        if (head_.status == 0 || head_.status == 100) {
            // 100 Continue or a request line: skip 100s, as long as together
            // they stay within one head's limit; refuse requests.
            interimBytes_ += headBytes_;
            if (head_.status == 0)
                return fail(Failure::Malformed);
            if (interimBytes_ > limits_.maxHeadBytes)
                return fail(Failure::TooLarge);
            buffer_.remove(0, headBytes_);
            continue;
        }
        haveHead_ = true;
        length_ = head_.contentLength();
        if (length_ == -2)
            return fail(Failure::Malformed);
        if (length_ > limits_.maxBodyBytes)
            return fail(Failure::TooLarge);
        chunked_ = head_.header("transfer-encoding").toLower().contains("chunked");
    }
    // What came of the body is looked at where it lies; a chunked body is
    // decoded from where the last read's decoding stopped.
    const int bodyBytes = buffer_.size() - headBytes_;
    if (chunked_) {
        const HeadResult r = decoder_.decode(buffer_, headBytes_);
        if (r == HeadResult::Bad)
            return fail(Failure::Malformed);
        if (r == HeadResult::Complete) {
            body_ = decoder_.takeBody();
            return State::Complete;
        }
    } else if (length_ >= 0 && bodyBytes >= length_) {
        body_ = buffer_.mid(headBytes_, static_cast<int>(length_));
        return State::Complete;
    } else if (bodyBytes > limits_.maxBodyBytes) {
        return fail(Failure::TooLarge);
    }
    return buffer_.size() >= cap_ ? fail(Failure::TooLarge) : State::NeedMore;
}

ResponseReader::State ResponseReader::closed() {
    // A body without a length ends with the connection.
    if (haveHead_ && length_ == -1 && !chunked_) {
        body_ = buffer_.mid(headBytes_);
        return body_.size() <= limits_.maxBodyBytes ? State::Complete : fail(Failure::TooLarge);
    }
    return fail(Failure::Closed);
}

}  // namespace onvifopen
