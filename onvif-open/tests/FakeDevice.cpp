#include "FakeDevice.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cstring>

namespace {

const char *kOps[] = {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetProfiles", "GetStreamUri",
                      "ContinuousMove", "Stop", "SetPreset", "GetPresets", "GotoPreset",
                      "RemovePreset", "GotoHomePosition", "SetSystemDateAndTime"};

std::string between(const std::string &text, const std::string &open, const std::string &close) {
    const size_t a = text.find(open);
    if (a == std::string::npos)
        return std::string();
    const size_t start = text.find(">", a + open.size() - 1) + 1;
    const size_t end = text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

std::string envelope(const std::string &body) {
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
           " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
           "<env:Body>" + body + "</env:Body></env:Envelope>";
}

std::string http(int status, const std::string &body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

FakeDevice::FakeDevice(std::string password) : password_(std::move(password)) {
    server_ = std::make_unique<FakeServer>([this](int fd) { serve(fd); });
}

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
        out.push_back(s.first);
    return out;
}

std::string FakeDevice::lastBody(const std::string &operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
        if (it->first == operation)
            return it->second;
    return std::string();
}

int FakeDevice::badAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return badAnswers_;
}

void FakeDevice::serve(int fd) {
    const std::string request = readRequest(fd);
    if (request.empty())
        return;
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    const size_t bodyStart = body.find("Body>");
    std::string operation;
    for (const char *op : kOps) {
        const size_t at = body.find(std::string(":") + op, bodyStart);
        if (at != std::string::npos && body[at + 1 + std::strlen(op)] != 'R' &&
            (operation.empty() || at < body.find(":" + operation, bodyStart)))
            operation = op;
    }
    const std::string user = between(body, ":Username>", "</");
    const std::string digest = between(body, ":Password ", "</");
    const std::string nonce = between(body, ":Nonce ", "</");
    const std::string created = between(body, ":Created>", "</");
    Mode mode;
    std::string password;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.emplace_back(operation, body);
        mode = mode_;
        if (mode != Mode::Normal)
            ++badAnswers_;
        password = password_;
    }
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray::fromBase64(QByteArray::fromStdString(nonce)) +
                                     QByteArray::fromStdString(created) + QByteArray::fromStdString(password),
                                 QCryptographicHash::Sha1)
            .toBase64();
    const bool authorised = user == "admin" && !nonce.empty() && expected.toStdString() == digest;
    switch (mode) {
    case Mode::Silent:
        // Holds the connection open without a word for up to 10 s.
        for (int i = 0; i < 100 && !server_->stopping(); ++i)
            readRequest(fd, 100);
        return;
    case Mode::NotXml:
        sendAll(fd, http(200, "this is not xml <<<"));
        return;
    case Mode::Fault:
        sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code>"
                                       "<env:Reason><env:Text>no</env:Text></env:Reason></env:Fault>")));
        return;
    case Mode::Oversized:
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n" + std::string(1 << 20, 'x'));
        return;
    case Mode::Truncated: {
        const std::string full = http(200, answer(operation, body, true));
        sendAll(fd, full.substr(0, full.size() - 40));
        return;
    }
    case Mode::ServicesOnly:
        if (operation == "GetCapabilities") {
            sendAll(fd, http(500, envelope("<env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode>"
                                           "<env:Value>ter:ActionNotSupported</env:Value></env:Subcode></env:Code>"
                                           "</env:Fault>")));
            return;
        }
        break;
    case Mode::Normal:
        break;
    }
    if (operation != "GetSystemDateAndTime" && !authorised) {
        sendAll(fd, http(400, envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
                                       "<env:Value>ter:NotAuthorized</env:Value></env:Subcode></env:Code>"
                                       "</env:Fault>")));
        return;
    }
    sendAll(fd, http(200, answer(operation, body, authorised)));
}

std::string FakeDevice::answer(const std::string &operation, const std::string &, bool) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port()) + "/onvif/device_service";
    if (operation == "GetSystemDateAndTime")
        return envelope("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                        "</tt:DateTimeType><tt:DaylightSavings>true</tt:DaylightSavings><tt:TimeZone><tt:TZ>"
                        "CET-1CEST,M3.5.0,M10.5.0/3</tt:TZ></tt:TimeZone><tt:UTCDateTime><tt:Time><tt:Hour>10"
                        "</tt:Hour><tt:Minute>20</tt:Minute><tt:Second>30</tt:Second></tt:Time><tt:Date>"
                        "<tt:Year>2024</tt:Year><tt:Month>2</tt:Month><tt:Day>29</tt:Day></tt:Date>"
                        "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
    if (operation == "GetCapabilities")
        return envelope("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" + base +
                        "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>" + base + "</tt:XAddr></tt:Media><tt:PTZ><tt:XAddr>" +
                        base + "</tt:XAddr></tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>");
    if (operation == "GetServices")
        return envelope("<tds:GetServicesResponse><tds:Service><tds:Namespace>http://www.onvif.org/ver10/media/wsdl"
                        "</tds:Namespace><tds:XAddr>" + base + "</tds:XAddr></tds:Service><tds:Service><tds:Namespace>"
                        "http://www.onvif.org/ver20/ptz/wsdl</tds:Namespace><tds:XAddr>" + base +
                        "</tds:XAddr></tds:Service></tds:GetServicesResponse>");
    if (operation == "GetProfiles") {
        std::string profiles;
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
    if (operation == "GetPresets")
        return envelope("<tptz:GetPresetsResponse><tptz:Preset token=\"tok5\"><tt:Name>5</tt:Name></tptz:Preset>"
                        "</tptz:GetPresetsResponse>");
    if (operation == "SetPreset")
        return envelope("<tptz:SetPresetResponse><tptz:PresetToken>tok5</tptz:PresetToken></tptz:SetPresetResponse>");
    const bool ptz = operation != "SetSystemDateAndTime";
    return envelope(std::string(ptz ? "<tptz:" : "<tds:") + operation + "Response/>");
}
