#include "rtsp/HeldFrames.h"

namespace onvifopen {

bool HeldFrames::hold(const uint8_t *bytes, size_t size, bool keyFrame) {
    if (keyFrame) {
        dropped_ += ends_.size();
        bytes_.clear();
        ends_.clear();
        startsWithKey_ = true;
    }
    if (bytes_.size() + size > maxBytes_) {
        dropped_ += ends_.size() + 1;
        bytes_.clear();
        ends_.clear();
        startsWithKey_ = false;
        return false;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    ends_.push_back(bytes_.size());
    return true;
}

HeldFrame HeldFrames::frame(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return HeldFrame{bytes_.data() + begin, ends_[i] - begin, i == 0 && startsWithKey_};
}

void HeldFrames::clear() {
    std::vector<uint8_t>().swap(bytes_);
    std::vector<size_t>().swap(ends_);
}

}  // namespace onvifopen
