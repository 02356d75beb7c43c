#include "app/instance/RemoteControl.h"

#include <QtNetwork/QLocalSocket>

#include <algorithm>

#include "ui/Unit1.h"
#include "ui/WindowActions.h"

namespace duskvane {

namespace {

void Send(QLocalSocket& client, const QByteArray& line, bool hangUp) {
    client.write(line + '\n');
    client.flush();
    if (hangUp) client.disconnectFromServer();
}

}  // namespace

void RemoteControl::attach(TForm1& form, StatusWatch& status) {
    form_ = &form;
    status_ = &status;
    connect(&status, &StatusWatch::changed, this, [this](const DimmerStatus& now) { sendToWatchers(now); });
    sendToWatchers(status.current());
}

void RemoteControl::serve(QLocalSocket* client, const QByteArray& line) {
    const ParsedRequest parsed = ParseRequest(line);
    if (!parsed.request) {
        Send(*client, RefusedReply(parsed.refusal), true);
        return;
    }
    const Request& request = *parsed.request;
    if (request.verb == Verb::Watch) {
        watchers_.emplace_back(client);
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
    // The window took the request, but a screen that took it nowhere stays as it was: the
    // person who typed the command has to hear that.
    const GammaDevice& gamma = form_->engine().gamma();
    const bool writesTheScreen = request.verb == Verb::Day || request.verb == Verb::Night || request.verb == Verb::Level;
    if (writesTheScreen && gamma.lastWrite().refusedEverywhere()) {
        const std::string why = gamma.whyRefused();
        Send(*client,
             RefusedReply(QStringLiteral("the display refused it on every monitor, so the screen stays as it was%1")
                              .arg(why.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromStdString(why)))),
             true);
        return;
    }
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
    std::erase_if(watchers_, [](const QPointer<QLocalSocket>& client) {
        return !client || client->state() != QLocalSocket::ConnectedState;
    });
    if (watchers_.empty()) return;
    const QByteArray line = StatusReply(status);
    for (const auto& client : watchers_) Send(*client, line, false);
}

}  // namespace duskvane
