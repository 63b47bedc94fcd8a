// Which media profile serves a channel and stream index. Channels are the
// device's video sources, counted from 0 in the order in which GetProfiles
// first names each source token; the stream index counts that source's
// profiles in GetProfiles order. An index past the source's last profile
// takes its last profile. Null for a channel the device does not have.
#ifndef ONVIF_OPEN_PROFILE_CHOICE_H
#define ONVIF_OPEN_PROFILE_CHOICE_H

#include <vector>

#include "soap/Replies.h"

namespace onvifopen {

const MediaProfile *profileFor(const std::vector<MediaProfile> &profiles, int channel,
                               int streamIndex);

}  // namespace onvifopen

#endif
