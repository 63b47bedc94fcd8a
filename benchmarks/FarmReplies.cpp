/*
 * Builds the text of the farm's HTTP replies by joining fixed XML fragments with values from the
 * DeviceView and the time passed in. A request body goes first through operationOf, whose result
 * selects the fragment in replyTo; that fragment is then wrapped by envelope and by http. An empty
 * fragment means that no answer exists and becomes a fault. Nothing is kept between calls, and the
 * request is searched as plain text, not parsed as XML. The pN and sN tokens tie the replies
 * together, so they must agree across profiles, streamUri and pullReply.
 */
#include "FarmReplies.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace devicefarm {
namespace {

// Left open inside Body; envelope adds the closing tags. The prefixes are bound once here so that
// the fragments need no xmlns of their own.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
    " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:wsa=\"http://www.w3.org/2005/08/addressing\""
    " xmlns:tns1=\"http://www.onvif.org/ver10/topics\"><env:Body>";

// Content-Length counts the bytes of body, so body must be final when it gets here. Statuses other
// than 200 get the reason "Error".
std::string http(int status, const std::string &body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string envelope(const std::string &body) { return kEnvelopeOpen + body + "</env:Body></env:Envelope>"; }

// xs:dateTime in UTC.
std::string isoTime(std::time_t t) {
    // gmtime_r fills the caller's tm, so no static buffer is shared. The result is 20 characters
    // for a four-digit year, such as 2025-03-01T09:05:00Z, well within text.
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// prefix is the namespace of the enclosing response: tev for PullMessages, wsnt for a new
// subscription and Renew. The termination time is just reported as 60 seconds after now; no expiry
// is tracked here.
std::string subscriptionTimes(std::time_t now, const char *prefix) {
    return std::string("<") + prefix + ":CurrentTime>" + isoTime(now) + "</" + prefix + ":CurrentTime><" + prefix +
           ":TerminationTime>" + isoTime(now + 60) + "</" + prefix + ":TerminationTime>";
}

std::string clock(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[512];
    // tm_year counts from 1900 and tm_mon from 0, so March 2025 is held as 125 and 2 and printed
    // as 2025 and 3. A template grown past 512 bytes would be cut by snprintf, leaving unclosed
    // XML.
    std::snprintf(text, sizeof text,
                  "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                  "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings><tt:UTCDateTime><tt:Time>"
                  "<tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second></tt:Time><tt:Date>"
                  "<tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date></tt:UTCDateTime>"
                  "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>",
                  utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return text;
}

// The channel's index in streamUris is the N of its tokens: the profile pN is what streamUri reads
// back, and the source sN is what pullReply names in a motion message. With no channels the
// response is still not empty, so replyTo sends it with status 200.
std::string profiles(const DeviceView &device) {
    std::string out = "<trt:GetProfilesResponse>";
    for (size_t c = 0; c < device.streamUris.size(); ++c) {
        const std::string n = std::to_string(c);
        out += "<trt:Profiles token=\"p" + n + "\"><tt:Name>p" + n + "</tt:Name><tt:VideoSourceConfiguration token=\"v" +
               n + "\"><tt:SourceToken>s" + n + "</tt:SourceToken></tt:VideoSourceConfiguration>"
               "<tt:VideoEncoderConfiguration><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1280"
               "</tt:Width><tt:Height>720</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>";
    }
    return out + "</trt:GetProfilesResponse>";
}

std::string streamUri(const DeviceView &device, const std::string &body) {
    const size_t at = body.find("ProfileToken>p");
    // The search text is 14 characters long, so at + 14 is the first digit; strtoul stops at the
    // next '<', and "ProfileToken>p3<" gives 3. A body without such a token gets channel 0.
    const size_t channel = at == std::string::npos ? 0 : std::strtoul(body.c_str() + at + 14, nullptr, 10);
    // The empty result makes replyTo answer with a fault.
    if (channel >= device.streamUris.size())
        return std::string();
    return "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + device.streamUris[channel] +
           "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>";
}

}  // namespace

std::string operationOf(const std::string &body) {
    // The Body element's tag: "<Body" or "PREFIX:Body" (base64 in the
    // security header has neither '<' nor ':').
    size_t at = std::min(body.find("<Body"), body.find(":Body"));
    // npos is the largest size_t, so min above picks whichever form was found. Searching from at +
    // 1 skips the '<' of "<Body" itself and lands on the first tag after it.
    at = at == std::string::npos ? std::string::npos : body.find('<', at + 1);
    if (at == std::string::npos)
        return std::string();
    // The name ends at a space, '/' or '>'. In "<s:Body><tds:GetProfiles/>", at is 8, end 24 and
    // colon 12, so the result is the 11 characters from 13: "GetProfiles".
    const size_t end = body.find_first_of(" />", at);
    const size_t colon = body.find(':', at);
    // A colon past end belongs to something later, such as an xmlns URL, so the tag has no prefix
    // and its name starts right after '<'.
    const size_t start = colon != std::string::npos && colon < end ? colon + 1 : at + 1;
    return end == std::string::npos ? std::string() : body.substr(start, end - start);
}

int pullTimeoutOf(const std::string &body, int fallback) {
    const size_t at = body.find("Timeout>PT");
    if (at == std::string::npos)
        return fallback;
    // "Timeout>PT" is 10 characters, so atoi starts at the number and stops at the unit: "PT10S"
    // gives 10. A zero or a missing number gives 0, which the next line turns into fallback.
    const int seconds = std::atoi(body.c_str() + at + 10);
    return seconds > 0 ? seconds : fallback;
}

std::string pullReply(std::time_t now, int channel, bool raised) {
    std::string messages;
    // The default channel of -1 leaves messages empty, which is the reply of a pull that ran out
    // of time.
    if (channel >= 0)
        messages = "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
                   "ConcreteSet\">tns1:VideoSource/MotionAlarm</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" +
                   isoTime(now) + "\" PropertyOperation=\"Changed\"><tt:Source><tt:SimpleItem Name=\"Source\" "
                   "Value=\"s" + std::to_string(channel) + "\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"State\" "
                   "Value=\"" + (raised ? "true" : "false") + "\"/></tt:Data></tt:Message></wsnt:Message>"
                   "</wsnt:NotificationMessage>";
    return http(200, envelope("<tev:PullMessagesResponse>" + subscriptionTimes(now, "tev") + messages +
                              "</tev:PullMessagesResponse>"));
}

// Each known operation sets a fragment that is wrapped at the end. PullMessages returns directly
// because pullReply already adds the envelope and the HTTP head; wrapping it again would nest two
// replies.
std::string replyTo(const DeviceView &device, const std::string &operation, const std::string &body,
                    std::time_t now) {
    // The same address is given out for device, events and media, so requests for all three come
    // back to one listener and are told apart by operation alone.
    const std::string service = device.base + "/onvif/device_service";
    std::string reply;
    if (operation == "GetSystemDateAndTime")
        reply = clock(now);
    else if (operation == "GetCapabilities")
        reply = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + service +
                "</tt:XAddr></tt:Device><tt:Events><tt:XAddr>" + service + "</tt:XAddr></tt:Events><tt:Media>"
                "<tt:XAddr>" + service + "</tt:XAddr></tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>";
    else if (operation == "GetProfiles")
        reply = profiles(device);
    else if (operation == "GetStreamUri")
        reply = streamUri(device, body);
    else if (operation == "CreatePullPointSubscription")
        reply = "<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa:Address>" + device.base +
                "/onvif/pull_point</wsa:Address></tev:SubscriptionReference>" + subscriptionTimes(now, "wsnt") +
                "</tev:CreatePullPointSubscriptionResponse>";
    else if (operation == "Renew")
        reply = "<wsnt:RenewResponse>" + subscriptionTimes(now, "wsnt") + "</wsnt:RenewResponse>";
    else if (operation == "Unsubscribe")
        reply = "<wsnt:UnsubscribeResponse/>";
    else if (operation == "PullMessages")
        return pullReply(now);
    // Reached with an empty reply for an unknown or empty operation, and for GetStreamUri with a
    // channel past the last one.
    if (reply.empty())
        return http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode><env:Value>"
                                  "ter:ActionNotSupported</env:Value></env:Subcode></env:Code></env:Fault>"));
    return http(200, envelope(reply));
}

}  // namespace devicefarm
