#include "rtsp/RtspStream.h"

#include "net/StreamLoops.h"
#include "rtsp/RtspSession.h"

namespace onvifopen {

RtspStream::RtspStream(const StreamTarget &target)
    : session_(RtspSession::create(streamLoops().next(), target)) {}

RtspStream::~RtspStream() { stop(); }

bool RtspStream::start() { return session_->start(); }

void RtspStream::release() { session_->release(); }

void RtspStream::stop() { session_->stop(true); }

void RtspStream::requestStop() { session_->stop(false); }

}  // namespace onvifopen
