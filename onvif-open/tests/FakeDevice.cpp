/*
 * Plays an ONVIF camera over HTTP for tests. FakeServer hands each connection to serve(), which
 * reads one request, finds the operation in the SOAP body, records it, and lets the current mode
 * choose between a scripted failure and the normal path. The normal path checks the
 * WS-UsernameToken digest and then has answer() build the envelope. Test threads set up and query
 * the device while connection threads run, so the shared state is read and written under mutex_,
 * which is released before anything is sent or waited for.
 */
#include "FakeDevice.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

namespace {

// Names that serve() looks for in a request body. A request that contains none of them is recorded
// with an empty operation. The order here does not matter, because the match that comes first in
// the body wins.
const char *kOps[] = {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetProfiles", "GetStreamUri",
                      "ContinuousMove", "Stop", "SetPreset", "GetPresets", "GotoPreset",
                      "RemovePreset", "GotoHomePosition", "SetSystemDateAndTime", "CreatePullPointSubscription",
                      "PullMessages", "Renew", "Unsubscribe"};

// Returns the text between the end of the opening tag and the next close, or an empty string if
// either is missing. The search for the tag's end begins at the last character of open:
// ":Created>" ends at its own bracket, while ":Nonce " with its trailing space skips the
// attributes first.
std::string between(const std::string &text, const std::string &open, const std::string &close) {
    const size_t a = text.find(open);
    if (a == std::string::npos)
        return std::string();
    const size_t start = text.find(">", a + open.size() - 1) + 1;
    const size_t end = text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// Declares the namespace prefixes for the elements that the replies use, so a new element prefix
// in a reply needs its declaration here, or the client's XML parser will reject it.
std::string envelope(const std::string &body) {
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
           " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\""
           " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
           " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\" xmlns:tns1=\"http://www.onvif.org/ver10/topics\">"
           "<env:Body>" + body + "</env:Body></env:Envelope>";
}

// Content-Length is the body's size in bytes. The reply announces a close because serve() handles
// one request per connection.
std::string http(int status, const std::string &body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

FakeDevice::FakeDevice(std::string password, const char *address)
    : address_(address), password_(std::move(password)) {
    // Created last, since its threads call serve(), which uses the other members. server_ is also
    // the last member declared, so it is destroyed first and joins those threads while the mutex
    // and the records still exist.
    server_ = std::make_unique<FakeServer>([this](int fd) { serve(fd); }, address);
}

// An empty url brings back the device's own address. The text goes into the XML as it is, so it
// must already be escaped.
void FakeDevice::setMediaAddress(const std::string &url) {
    std::lock_guard<std::mutex> lock(mutex_);
    mediaAddress_ = url;
}

void FakeDevice::renewNonce() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Appending makes a value not used before: nonce-1 becomes nonce-1x, then nonce-1xx. The
    // counts belong to one nonce, so they are dropped with it and a client may start again at its
    // first nc.
    nonce_ += "x";
    nonceCounts_.clear();
}

std::vector<std::string> FakeDevice::authorizations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorizations_;
}

// Counts only the refusals made by httpDigestRefusal(). A bad username token is answered with
// status 400 and is not counted here.
int FakeDevice::unauthorized() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unauthorized_;
}

namespace {
// One parameter of a Digest Authorization value ("nc", "nonce", ...).
std::string digestParam(const std::string &header, const std::string &name) {
    size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        // The name must begin a parameter, because "nonce=" is also the tail of "cnonce=". In
        // cnonce="ab", nonce="n1" the match at index 1 follows a 'c' and is passed over; the one
        // at 13 follows a space and gives n1.
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ',') {
            size_t start = at + name.size() + 1;
            if (start < header.size() && header[start] == '"')
                return header.substr(start + 1, header.find('"', start + 1) - start - 1);
            // An unquoted value, as nc usually is, runs to the next comma or to the end of the
            // header.
            return header.substr(start, header.find(',', start) - start);
        }
        ++at;
    }
    return std::string();
}
}  // namespace

// Recomputes the response the client should have sent and compares it. An empty result means the
// request passes and its nc is now used up, so this must be called once per request.
std::string FakeDevice::httpDigestRefusal(const std::string &authorization) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string nonce = digestParam(authorization, "nonce");
    const std::string nc = digestParam(authorization, "nc");
    // The realm "fake" must be the same as in the challenge below, since the client hashes the
    // realm it was given.
    const QByteArray ha1 = QCryptographicHash::hash(QByteArray::fromStdString("admin:fake:" + password_),
                                                    QCryptographicHash::Md5).toHex();
    // Method and path are fixed here and not taken from the request, so a response computed for
    // another path, such as a subscription's, does not match.
    const QByteArray ha2 = QCryptographicHash::hash("POST:/onvif/device_service", QCryptographicHash::Md5).toHex();
    // Uses the nonce the client sent, not the current one. That way a right password with an old
    // nonce still counts as valid and can be told apart as stale.
    const QByteArray expected =
        QCryptographicHash::hash(ha1 + ":" + QByteArray::fromStdString(nonce + ":" + nc + ":" +
                                                                        digestParam(authorization, "cnonce")) +
                                     ":auth:" + ha2,
                                 QCryptographicHash::Md5)
            .toHex();
    const bool valid = authorization.rfind("Digest ", 0) == 0 && digestParam(authorization, "username") == "admin" &&
                       digestParam(authorization, "response") == expected.toStdString();
    // Counts are compared as text and need not rise; only a repeat is refused. Only accepted
    // requests store their count, so a refused one does not use it up.
    const bool replayed = std::find(nonceCounts_.begin(), nonceCounts_.end(), nc) != nonceCounts_.end();
    if (valid && nonce == nonce_ && !replayed) {
        nonceCounts_.push_back(nc);
        return std::string();
    }
    ++unauthorized_;
    // Tells the client that its password was right and only the nonce is old, so it can retry with
    // the new one. A first request without credentials is not valid and gets the plain challenge.
    const bool stale = valid && nonce != nonce_;
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"fake\", qop=\"auth\", nonce=\"" + nonce_ +
           "\"" + (stale ? ", stale=true" : "") + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Applies to requests recorded from now on; one that has already copied its mode in serve()
// finishes in the old one.
void FakeDevice::setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

void FakeDevice::setStreamUri(const std::string &uri) {
    std::lock_guard<std::mutex> lock(mutex_);
    streamUri_ = uri;
}

std::vector<std::string> FakeDevice::operations() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto &s : seen_)
        out.push_back(s.operation);
    return out;
}

std::vector<FakeDevice::Request> FakeDevice::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// Searches from the newest request back. An empty result can mean that the operation was never
// asked for.
std::string FakeDevice::lastBody(const std::string &operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
        if (it->operation == operation)
            return it->body;
    return std::string();
}

// Only the request list is emptied. The authorizations and the counters go on, so after this call
// authorizations() and requests() no longer match index by index.
void FakeDevice::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
}

int FakeDevice::count(const std::string &operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(),
                                          [&operation](const Request &s) { return s.operation == operation; }));
}

// Switches the service on for good; the switch only decides whether GetCapabilities names it. The
// event operations are answered either way, with the defaults until this is called.
void FakeDevice::setEvents(const Events &events) {
    std::lock_guard<std::mutex> lock(mutex_);
    eventsOn_ = true;
    events_ = events;
}

void FakeDevice::setHang(const std::vector<std::string> &operations) {
    std::lock_guard<std::mutex> lock(mutex_);
    hang_ = operations;
}

int FakeDevice::badAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return badAnswers_;
}

// Runs on the connection's own thread. The request is recorded before any reply goes out, so a
// test that has its answer will also find the request in the list.
void FakeDevice::serve(int fd) {
    const std::string request = readRequest(fd);
    if (request.empty())
        return;
    // A non-empty request holds a complete head, so the blank line is there to be found.
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    // Keeps the last header's line end but not the blank line.
    const std::string authorization = headerOf(request.substr(0, request.find("\r\n\r\n") + 2), "Authorization");
    // The path lies between the first two spaces of the request line: "POST /onvif/device_service
    // HTTP/1.1" gives /onvif/device_service.
    const size_t pathStart = request.find(' ') + 1;
    const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    // Operation names are looked for only after this point, so one in the SOAP header, for example
    // in an action address, is not taken for the request.
    const size_t bodyStart = body.find("Body>");
    std::string operation;
    for (const char *op : kOps) {
        // The earliest match wins: with ContinuousMove at 200 and Stop at 300, ContinuousMove
        // stays. The test for 'R' passes over response elements such as GetProfilesResponse.
        const size_t at = body.find(std::string(":") + op, bodyStart);
        if (at != std::string::npos && body[at + 1 + std::strlen(op)] != 'R' &&
            (operation.empty() || at < body.find(":" + operation, bodyStart)))
            operation = op;
    }
    // Password and Nonce are searched with a trailing space because they are expected to carry an
    // attribute; without one they come out empty and the request is not authorised.
    const std::string user = between(body, ":Username>", "</");
    const std::string digest = between(body, ":Password ", "</");
    const std::string nonce = between(body, ":Nonce ", "</");
    const std::string created = between(body, ":Created>", "</");
    Mode mode;
    std::string password;
    bool hang = false;
    {
        // Takes what the reply needs in one go, so that hashing, sending and hanging happen
        // without the lock and the test can still call the device meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(Request{operation, path, body});
        hang = std::find(hang_.begin(), hang_.end(), operation) != hang_.end();
        authorizations_.push_back(authorization);
        mode = mode_;
        // HttpDigest and ClockFault are not counted, nor is a request that only hangs through
        // setHang(). In ServicesOnly each request counts, even one that gets a normal answer.
        if (mode != Mode::Normal && mode != Mode::HttpDigest && mode != Mode::ClockFault)
            ++badAnswers_;
        password = password_;
    }
    // The WS-UsernameToken digest: Base64 of SHA-1 over the decoded nonce, the Created text and
    // the password. The nonce has to be decoded first, as the client hashes its raw bytes.
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray::fromBase64(QByteArray::fromStdString(nonce)) +
                                     QByteArray::fromStdString(created) + QByteArray::fromStdString(password),
                                 QCryptographicHash::Sha1)
            .toBase64();
    const bool authorised = user == "admin" && !nonce.empty() && expected.toStdString() == digest;
    // Overrides the mode for this request only, after the counting above.
    if (hang)
        mode = Mode::Silent;
    // Cases that return have sent their whole reply, or none, without looking at the username
    // token. Cases that break go on to the token check and the normal answer.
    switch (mode) {
    // readRequest() serves as a wait of 100 ms that also notices the client; what it reads is
    // dropped. If the client hangs up, the waits return at once and the loop ends early. The check
    // of stopping() keeps the server's destructor from waiting the full time.
    case Mode::Silent:
        // Holds the connection open without a word for up to 10 s.
        for (int i = 0; i < 100 && !server_->stopping(); ++i)
            readRequest(fd, 100);
        return;
    // The HTTP part is correct, so only the client's XML parsing can fail.
    case Mode::NotXml:
        sendAll(fd, http(200, "this is not xml <<<"));
        return;
    case Mode::Fault:
        sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code>"
                                       "<env:Reason><env:Text>no</env:Text></env:Reason></env:Fault>")));
        return;
    // Announces 50000000 bytes but sends 1048576, after which the connection is shut down.
    case Mode::Oversized:
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n" + std::string(1 << 20, 'x'));
        return;
    // Content-Length still gives the full size while the last 40 bytes are missing. The closing
    // Body and Envelope tags take 26 of them, so 14 bytes of the answer go too.
    case Mode::Truncated: {
        const std::string full = http(200, answer(operation, body, true));
        sendAll(fd, full.substr(0, full.size() - 40));
        return;
    }
    // Only GetCapabilities is refused, which leaves GetServices as the way to find the service
    // addresses.
    case Mode::ServicesOnly:
        if (operation == "GetCapabilities") {
            sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode>"
                                           "<env:Value>ter:ActionNotSupported</env:Value></env:Subcode></env:Code>"
                                           "</env:Fault>")));
            return;
        }
        break;
    // Passing here is not enough: the username token in the body is still checked below.
    case Mode::HttpDigest: {
        const std::string refusal = httpDigestRefusal(authorization);
        if (!refusal.empty()) {
            sendAll(fd, refusal);
            return;
        }
        break;
    }
    case Mode::ClockFault:
        if (operation == "GetSystemDateAndTime") {
            sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code>"
                                           "</env:Fault>")));
            return;
        }
        break;
    case Mode::Normal:
        break;
    }
    // The clock is open to anyone because a client needs the device's time to make a fitting
    // Created value before it can log in.
    if (operation != "GetSystemDateAndTime" && !authorised) {
        sendAll(fd, http(400, envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
                                       "<env:Value>ter:NotAuthorized</env:Value></env:Subcode></env:Code>"
                                       "</env:Fault>")));
        return;
    }
    const std::string reply = answer(operation, body, authorised);
    // An empty answer asks for a fault; it comes from Renew when renewFails is set.
    if (reply.empty()) {
        sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code>"
                                       "</env:Fault>")));
        return;
    }
    sendAll(fd, http(200, reply));
}

// Call this without holding mutex_: it locks the mutex itself in several places, and std::mutex
// cannot be locked twice by one thread.
std::string FakeDevice::answer(const std::string &operation, const std::string &, bool) {
    const std::string base = "http://" + address_ + ":" + std::to_string(port()) + "/onvif/device_service";
    std::string media;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        media = mediaAddress_.empty() ? base : mediaAddress_;
    }
    // A fixed time, the same on each call. CurrentTime in the event answers repeats it, so the two
    // agree.
    if (operation == "GetSystemDateAndTime")
        return envelope("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                        "</tt:DateTimeType><tt:DaylightSavings>true</tt:DaylightSavings><tt:TimeZone><tt:TZ>"
                        "CET-1CEST,M3.5.0,M10.5.0/3</tt:TZ></tt:TimeZone><tt:UTCDateTime><tt:Time><tt:Hour>10"
                        "</tt:Hour><tt:Minute>20</tt:Minute><tt:Second>30</tt:Second></tt:Time><tt:Date>"
                        "<tt:Year>2024</tt:Year><tt:Month>2</tt:Month><tt:Day>29</tt:Day></tt:Date>"
                        "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
    bool eventsOn;
    Events events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        eventsOn = eventsOn_;
        // A copy, so that the delay in PullMessages does not hold the lock.
        events = events_;
    }
    if (operation == "GetCapabilities")
        return envelope("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + base +
                        "</tt:XAddr></tt:Device>" +
                        (eventsOn ? "<tt:Events><tt:XAddr>" + base + "</tt:XAddr></tt:Events>" : std::string()) +
                        "<tt:Media><tt:XAddr>" + media + "</tt:XAddr></tt:Media><tt:PTZ><tt:XAddr>" + base +
                        "</tt:XAddr></tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>");
    const std::string times = "<wsnt:CurrentTime>2024-02-29T10:20:30Z</wsnt:CurrentTime><wsnt:TerminationTime>" +
                              events.termination + "</wsnt:TerminationTime>";
    // Numbers start at 1 and do not repeat, even when clients subscribe at the same time. Requests
    // to the address given are answered like others, but their recorded path shows which
    // subscription was meant.
    if (operation == "CreatePullPointSubscription") {
        int number;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            number = ++subscriptions_;
        }
        return envelope("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa:Address>http://" +
                        address_ + ":" + std::to_string(port()) + "/onvif/subscription/" +
                        std::to_string(number) + "</wsa:Address></tev:SubscriptionReference>" + times +
                        "</tev:CreatePullPointSubscriptionResponse>");
    }
    if (operation == "Renew")
        return events.renewFails ? std::string()
                                 : envelope("<wsnt:RenewResponse>" + times + "</wsnt:RenewResponse>");
    if (operation == "Unsubscribe")
        return envelope("<wsnt:UnsubscribeResponse/>");
    if (operation == "PullMessages") {
        // The wait is not cut short when the server ends; its destructor joins this thread and so
        // waits for it.
        if (events.pullDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(events.pullDelayMs));
        std::string messages;
        for (int i = 0; i < events.messages; ++i)
            messages += "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"d\">tns1:VideoSource/MotionAlarm</wsnt:Topic>"
                        "<wsnt:Message><tt:Message UtcTime=\"2024-02-29T10:20:30Z\" PropertyOperation=\"Changed\">"
                        "<tt:Source><tt:SimpleItem Name=\"Source\" Value=\"src0\"/></tt:Source><tt:Data>"
                        "<tt:SimpleItem Name=\"State\" Value=\"true\"/></tt:Data></tt:Message></wsnt:Message>"
                        "</wsnt:NotificationMessage>";
        return envelope("<tev:PullMessagesResponse><tev:CurrentTime>2024-02-29T10:20:30Z</tev:CurrentTime>"
                        "<tev:TerminationTime>" + events.termination + "</tev:TerminationTime>" + messages +
                        "</tev:PullMessagesResponse>");
    }
    // Both addresses are the device's own; setMediaAddress() changes only GetCapabilities.
    if (operation == "GetServices")
        return envelope("<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/media/wsdl"
                        "</tds:Namespace><tds:XAddr>" + base + "</tds:XAddr></tds:Service><tds:Service><tds:Namespace>"
                        "http://www.onvif.org/ver20/ptz/wsdl</tds:Namespace><tds:XAddr>" + base +
                        "</tds:XAddr></tds:Service></tds:GetServicesResponse>");
    if (operation == "GetProfiles") {
        std::string profiles;
        // Three profiles on two video sources: main0 and sub0 share src0, main1 has src1.
        const char *rows[][2] = {{"main0", "src0"}, {"sub0", "src0"}, {"main1", "src1"}};
        for (const auto &r : rows)
            profiles += std::string("<trt:Profiles token=\"") + r[0] + "\"><tt:Name>" + r[0] +
                        "</tt:Name><tt:VideoSourceConfiguration token=\"v\"><tt:SourceToken>" + r[1] +
                        "</tt:SourceToken></tt:VideoSourceConfiguration><tt:VideoEncoderConfiguration>"
                        "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>640</tt:Width><tt:Height>480"
                        "</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration><tt:PTZConfiguration token=\"p\"/>"
                        "</trt:Profiles>";
        return envelope("<trt:GetProfilesResponse>" + profiles + "</trt:GetProfilesResponse>");
    }
    if (operation == "GetStreamUri") {
        std::lock_guard<std::mutex> lock(mutex_);
        return envelope("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + streamUri_ +
                        "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>");
    }
    // Presets are not stored. This list and SetPreset both give tok5, so the two answers fit
    // together, and RemovePreset changes nothing.
    if (operation == "GetPresets")
        return envelope("<tptz:GetPresetsResponse><tptz:Preset token=\"tok5\"><tt:Name>5</tt:Name></tptz:Preset>"
                        "</tptz:GetPresetsResponse>");
    if (operation == "SetPreset")
        return envelope("<tptz:SetPresetResponse><tptz:PresetToken>tok5</tptz:PresetToken></tptz:SetPresetResponse>");
    // What is left gets an empty response element named after the operation, such as
    // tptz:StopResponse. SetSystemDateAndTime belongs to the device service and needs the other
    // prefix.
    const bool ptz = operation != "SetSystemDateAndTime";
    return envelope(std::string(ptz ? "<tptz:" : "<tds:") + operation + "Response/>");
}
