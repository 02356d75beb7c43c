#include "app/instance/RemoteControl.h"

#include "ui/Unit1.h"
#include "ui/WindowActions.h"

namespace duskvane {

namespace {

void Send(CommandClient& client, const QByteArray& line, bool hangUp) {
    if (hangUp) client.reply(line);
    else client.send(line);
}

}  // namespace

void RemoteControl::attach(TForm1& form, StatusWatch& status) {
    form_ = &form;
    status_ = &status;
    connect(&status, &StatusWatch::changed, this, [this](const DimmerStatus& now) { sendToWatchers(now); });
    sendToWatchers(status.current());
}

void RemoteControl::serve(CommandClient* client, const QByteArray& line) {
    const ParsedRequest parsed = ParseRequest(line);
    if (!parsed.request) {
        Send(*client, RefusedReply(parsed.refusal), true);
        return;
    }
    const Request& request = *parsed.request;
    if (request.verb == Verb::Watch) {
        client->watch();
        if (status_) Send(*client, StatusReply(status_->current()), false);
        return;
    }
    if (!form_) {
        Send(*client, RefusedReply(QStringLiteral("Duskvane is still starting (its splash is up); "
                                                   "try again in a few seconds")),
              true);
        return;
    }
    if (request.verb == Verb::Status) {
        Send(*client, StatusReply(status_->current()), true);
        return;
    }
    act(request);
    Send(*client, OkReply(), true);
}

void RemoteControl::act(const Request& request) {
    TForm1& form = *form_;
    switch (request.verb) {
        case Verb::Day: PressDay(form); break;
        case Verb::Night: PressNight(form); break;
        case Verb::Level: HoldLevel(form, request.level); break;
        case Verb::Automatic: ChooseAutomaticMode(form, true); break;
        case Verb::Hand: ChooseAutomaticMode(form, false); break;
        case Verb::Status:
        case Verb::Watch: break;
    }
}

void RemoteControl::sendToWatchers(const DimmerStatus& status) {
    if (connections_ && connections_->hasWatchers()) connections_->sendToWatchers(StatusReply(status));
}

}  // namespace duskvane
