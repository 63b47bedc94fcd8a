// ONVIF event topics and what they become: the event kind the adapter's
// event table reads, the Data item that carries the state, and the Source
// item that names the channel. One row a topic (the table is in
// EventTopics.cpp and in onvif-open/README.md); pure, no I/O.
#ifndef ONVIF_OPEN_EVENT_TOPICS_H
#define ONVIF_OPEN_EVENT_TOPICS_H

#include <QString>
#include <map>
#include <vector>

#include "OnvifSDK.h"
#include "soap/EventReplies.h"
#include "soap/Replies.h"

namespace onvifopen {

// Channels of one device for its events: video sources numbered as the
// profiles number them, digital inputs in the order their tokens first
// appear. Owned by one subscription thread.
class EventChannels {
public:
    explicit EventChannels(const std::vector<MediaProfile> &profiles);
    // The channel a Source item names, or -1.
    int videoChannel(const QString &token) const;
    int inputChannel(const QString &token);

private:
    std::map<QString, int> video_;  // SourceToken and VideoSourceConfiguration token -> channel
    std::map<QString, int> inputs_;
};

// The event record of one message, or false for a topic or state the
// table does not know, or a source that names no channel.
bool eventOf(const EventMessage &message, EventChannels &channels, ONVIF_SDK_EventInfo *info);

}  // namespace onvifopen

#endif
