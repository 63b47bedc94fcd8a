// The open of a view's stream in the ONVIF client library, for a start (an
// application thread) and for a reopen (a reconnect opener) alike. No lock
// of the live views is held inside the library: each step before and after
// it takes the lock it needs and lets go.
#include "LiveViews.h"
#include "OnvifSDK.h"
#include "PlayRequest.h"

namespace kvex {

int32_t LiveViews::OpenView(const PlaySession &session, const StreamSink &sink) {
    return OpenStream(0, session, sink).playHandle;
}

LiveViews::OpenOutcome LiveViews::ReopenView(int32_t playHandle, const StreamSink &sink) {
    return OpenStream(playHandle, PlaySession(), sink).outcome;
}

LiveViews::Opened LiveViews::OpenStream(int32_t playHandle, const PlaySession &start,
                                        const StreamSink &sink) {
    const bool reopen = playHandle != 0;
    PlaySession view = start;
    OpenTicket ticket = 0;
    if (!reopen) {
        // A break of the new stream that arrives before the view is in the
        // table is kept for it while this start is under way.
        ticket = BeginOpen();
        if (ticket == 0)
            return Opened{OpenOutcome::Failed, 0};
    } else {
        switch (BeginReopen(playHandle, &view, &ticket)) {
        case ReopenStart::Gone:
            return Opened{OpenOutcome::Gone, 0};
        case ReopenStart::NoMemory:
            return Opened{OpenOutcome::Failed, 0};  // retried
        case ReopenStart::Go:
            break;
        }
    }
    // Whatever the outcome, a reopen is over once the fresh stream is
    // installed or closed again: a logout of its login may return then.
    struct ReopenUnderWay {
        LiveViews &views;
        const bool reopen;
        const int32_t login;
        ~ReopenUnderWay() {
            if (reopen)
                views.EndReopen(login);
        }
    } underWay{*this, reopen, view.loginHandle};

    const ONVIF_SDK_PlayRequest request = MakePlayRequest(view.channel, view.streamIndex);
    view.streamHandle =
        ONVIF_SDK_StartRealPlay(view.loginHandle, &request, sink.handler, sink.userData);
    Opened opened{OpenOutcome::Installed, playHandle};
    bool installed = false;
    if (!reopen) {
        opened.playHandle = FinishOpen(ticket, view);
        installed = opened.playHandle != 0;
    } else {
        installed = FinishReopen(playHandle, ticket, view.streamHandle);
    }
    if (view.streamHandle == 0)
        return Opened{OpenOutcome::Failed, 0};
    if (!installed) {
        // Stopped or logged out while the stream was being opened, or no
        // memory to install it: closed rather than left open for nobody.
        ONVIF_SDK_StopRealPlay(view.streamHandle);
        const bool retry = !reopen || Waiting(playHandle);
        return Opened{retry ? OpenOutcome::Failed : OpenOutcome::Gone, 0};
    }
    return opened;
}

}  // namespace kvex
