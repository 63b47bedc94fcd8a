// Why an exchange with a device failed: a SOAP exchange (net/HttpClient.h),
// an RTSP set-up or a stream that ended (rtsp/RtspStream.h). Carried up with
// the result and written by the trace, so that "no reply" says why.
#ifndef ONVIF_OPEN_FAILURE_H
#define ONVIF_OPEN_FAILURE_H

namespace onvifopen {

enum class Failure {
    None,
    Url,        // not a URL the library can use
    Connect,    // no connection: name not resolved, refused, connect time-out
    Timeout,    // the exchange's deadline passed
    Refused,    // the peer answered with a refusal
    Malformed,  // bytes that are not the protocol
    TooLarge,   // a limit of support/Limits.h passed
    Closed,     // the peer closed before the reply was whole
    Stopped,    // the caller ended it
};

// The trace's word for a failure.
const char *failureName(Failure failure);

}  // namespace onvifopen

#endif
