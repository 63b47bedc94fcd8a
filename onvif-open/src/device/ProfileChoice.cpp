#include "device/ProfileChoice.h"

#include <QStringList>

namespace onvifopen {

const MediaProfile *profileFor(const std::vector<MediaProfile> &profiles, int channel,
                               int streamIndex) {
    if (channel < 0 || streamIndex < 0)
        return nullptr;
    QStringList sources;
    for (const MediaProfile &p : profiles)
        if (!sources.contains(p.videoSource))
            sources.append(p.videoSource);
    if (channel >= sources.size())
        return nullptr;
    const MediaProfile *chosen = nullptr;
    int index = 0;
    for (const MediaProfile &p : profiles) {
        if (p.videoSource != sources[channel])
            continue;
        chosen = &p;
        if (index++ == streamIndex)
            break;
    }
    return chosen;
}

}  // namespace onvifopen
