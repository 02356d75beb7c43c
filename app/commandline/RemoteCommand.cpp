#include "app/commandline/RemoteCommand.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

#include "app/instance/CommandSocket.h"
#include "app/instance/SingleInstance.h"

namespace duskvane {

namespace {

constexpr int kAnswerTimeoutMs = 3000;

void PrintLine(std::FILE* stream, const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void Complain(const QString& text) { PrintLine(stderr, "duskvane: " + text.toLocal8Bit()); }

const QString kOlderCopy = QStringLiteral("the running copy is an older Duskvane that does not take this command; "
                                          "restart it to use it");

// What a reply means to the person who typed the command; the exit status.
int Report(const Reply& reply, const Request& request, bool json) {
    switch (reply.kind) {
        case Reply::Kind::Ok: return kRemoteDone;
        case Reply::Kind::Status: PrintLine(stdout, json ? reply.json : reply.text.toLocal8Bit()); return kRemoteDone;
        case Reply::Kind::Refused:
            if (RefusedAsUnknownVerb(reply, request.verb))
                Complain(kOlderCopy);
            else
                Complain(QStringLiteral("the running copy refused: %1").arg(reply.message));
            break;
        case Reply::Kind::Unknown:
            // Copies from before these commands answer every request but two this way.
            if (reply.message == QLatin1String("unknown request"))
                Complain(kOlderCopy);
            else if (reply.message.isEmpty())
                Complain(QStringLiteral("the running copy did not answer"));
            else
                Complain(QStringLiteral("the running copy gave an answer this command does not understand: %1")
                             .arg(reply.message.left(80)));
            break;
    }
    return kRemoteFailed;
}

}  // namespace

int RunRemoteCommand(const Request& request, bool json) {
    int argc = 1;
    char name[] = "duskvane";
    char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);

    SingleInstance instance(InstanceDisplayId());
    if (instance.socketPath().isEmpty()) return kRemoteFailed;  // it has said why
    if (!instance.anotherCopyRuns()) {
        Complain(QStringLiteral("Duskvane is not running on this display"));
        return kRemoteNotRunning;
    }
    QString why;
    const auto connection = CommandConnection::open(instance.socketPath(), kAnswerTimeoutMs, &why);
    if (!connection) {
        Complain(QStringLiteral("Duskvane runs on this display but cannot be reached (%1)").arg(why));
        return kRemoteFailed;
    }
    // A copy that takes no request has nothing to answer either: the read says so.
    connection->send(FormatRequest(request) + '\n', kAnswerTimeoutMs);

    if (request.verb != Verb::Watch)
        return Report(ParseReply(connection->readLine(kAnswerTimeoutMs).value_or(QByteArray())), request, json);

    // Blocks until the next line: a status bar's script costs nothing while nothing changes.
    QByteArray shown;
    for (;;) {
        const QByteArray line = connection->readLine(-1).value_or(QByteArray());
        if (line.isEmpty()) {
            Complain(QStringLiteral("the running copy has ended"));
            return kRemoteNotRunning;
        }
        const Reply reply = ParseReply(line);
        // The copy sends a line when anything in its status changed; the line for a person
        // leaves some of that out (the sun's exact place), so it is printed only when it
        // reads differently.
        if (reply.kind == Reply::Kind::Status) {
            const QByteArray print = json ? reply.json : reply.text.toUtf8();
            if (print == shown) continue;
            shown = print;
        }
        if (const int status = Report(reply, request, json); status != kRemoteDone) return status;
    }
}

}  // namespace duskvane
