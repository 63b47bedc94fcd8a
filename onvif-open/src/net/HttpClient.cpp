#include "net/HttpClient.h"

#include <chrono>
#include <condition_variable>
#include <memory>

#include "net/ControlLoop.h"
#include "support/Lock.h"
#include "support/Trace.h"

namespace onvifopen {
namespace {

// What the waiting caller and the loop share: the reply, once it is there.
struct Waiting {
    Lock lock;  // guards done and reply
    std::condition_variable_any ended;
    bool done KVEX_GUARDED_BY(lock) = false;
    HttpReply reply KVEX_GUARDED_BY(lock);
};

}  // namespace

HttpReply waitForExchange(int waitMs, std::function<void(HttpExchange::Done)> start) {
    HttpReply failed;
    failed.failure = Failure::Stopped;
    if (ControlLoop::onLoopThread()) {
        trace("soap: a blocking exchange asked for on the control loop refused");
        return failed;
    }
    if (!controlLoop().start())
        return failed;
    auto waiting = std::make_shared<Waiting>();
    controlLoop().post([waiting, start] {
        start([waiting](HttpReply &&reply) {
            Held held(waiting->lock);
            waiting->reply = std::move(reply);
            waiting->done = true;
            waiting->ended.notify_all();
        });
    });
    Held held(waiting->lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs + limits::kCallerMarginMs);
    while (!waiting->done)
        if (waiting->ended.wait_until(held, until) == std::cv_status::timeout && !waiting->done) {
            failed.failure = Failure::Timeout;  // the loop is late; the exchange ends by its own deadline
            return failed;
        }
    return std::move(waiting->reply);
}

HttpReply httpPost(const QUrl &url, const QByteArray &body, const QByteArray &contentType, int timeoutMs,
                   DeviceAuth *auth, bool wsSecurity, const HttpLimits &limits) {
    HttpRequest request;
    request.url = url;
    request.body = body;
    request.contentType = contentType;
    request.timeoutMs = timeoutMs;
    request.auth = auth;
    request.wsSecurity = wsSecurity;
    request.limits = limits;
    return waitForExchange(timeoutMs, [request](HttpExchange::Done done) {
        HttpExchange::start(request, std::move(done));
    });
}

}  // namespace onvifopen
