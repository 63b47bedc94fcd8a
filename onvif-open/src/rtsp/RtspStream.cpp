#include "rtsp/RtspStream.h"

#include "rtsp/RtspSession.h"
#include "support/Trace.h"

namespace onvifopen {

RtspStream::RtspStream(const StreamTarget &target) : loop_(streamLoops().join()) {
    if (loop_.context() != nullptr)
        session_ = RtspSession::create(*loop_.context(), target);
    else
        trace("rtsp stream %u: set-up failed: no stream loop could be started", target.handle);
}

RtspStream::~RtspStream() { stop(); }

bool RtspStream::start() { return session_ && session_->start(); }

void RtspStream::release() {
    if (session_)
        session_->release();
}

void RtspStream::stop() {
    if (session_)
        session_->stop(true);
}

void RtspStream::requestStop() {
    if (session_)
        session_->stop(false);
}

}  // namespace onvifopen
