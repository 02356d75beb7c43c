#include "app/instance/Requests.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <cmath>

namespace duskvane {

namespace {

constexpr const char* kTag = "duskvane/";

struct VerbName {
    Verb verb;
    const char* name;
};
constexpr VerbName kVerbs[] = {
    {Verb::Day, "day"},       {Verb::Night, "night"},   {Verb::Level, "level"}, {Verb::Automatic, "auto"},
    {Verb::Hand, "hand"},     {Verb::Status, "status"}, {Verb::Watch, "watch"},
};

const char* NameOf(Verb verb) {
    for (const auto& v : kVerbs)
        if (v.verb == verb) return v.name;
    return "";
}

const char* NextName(NextChange next) {
    switch (next) {
        case NextChange::None: return "none";
        case NextChange::FadingDown: return "fading-down";
        case NextChange::FadingUp: return "fading-up";
        case NextChange::FadesDownAt: return "fades-down";
        case NextChange::FadesUpAt: return "fades-up";
    }
    return "none";
}

// Printable ASCII only: a reason quoted back to a terminal must not carry its controls.
QString Printable(const QByteArray& bytes) {
    QString out;
    for (const char ch : bytes.left(40)) out += (ch >= 0x20 && ch < 0x7f) ? QChar::fromLatin1(ch) : QChar('?');
    return out;
}

}  // namespace

QByteArray FormatRequest(const Request& request) {
    QByteArray line = kTag + QByteArray::number(kRequestVersion) + ' ' + NameOf(request.verb);
    if (request.verb == Verb::Level) line += ' ' + QByteArray::number(request.level);
    return line;
}

std::optional<std::int32_t> ParseLevel(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 3) return std::nullopt;
    for (const QChar ch : trimmed)
        if (ch < QChar('0') || ch > QChar('9')) return std::nullopt;
    const int value = trimmed.toInt();
    if (value < kLowestLevel || value > kHighestLevel) return std::nullopt;
    return value;
}

QString LevelRangeText() {
    return QStringLiteral("a whole number from %1 to %2").arg(kLowestLevel).arg(kHighestLevel);
}

ParsedRequest ParseRequest(const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    if (words.isEmpty() || !words[0].startsWith(kTag))
        return {std::nullopt, QStringLiteral("not a Duskvane request: '%1'").arg(Printable(line))};
    bool numeric = false;
    const int version = words[0].mid(qstrlen(kTag)).toInt(&numeric);
    if (!numeric || version < 1)
        return {std::nullopt, QStringLiteral("not a Duskvane request: '%1'").arg(Printable(line))};
    if (version != kRequestVersion)
        return {std::nullopt, QStringLiteral("this copy of Duskvane speaks request version %1, not %2; "
                                             "restart Duskvane to use this command")
                                  .arg(kRequestVersion)
                                  .arg(version)};
    if (words.size() < 2) return {std::nullopt, QStringLiteral("the request names no command")};
    for (const auto& [verb, name] : kVerbs) {
        if (words[1] != name) continue;
        const qsizetype arguments = words.size() - 2;
        if (verb == Verb::Level) {
            const auto level = arguments == 1 ? ParseLevel(QString::fromLatin1(words[2])) : std::nullopt;
            if (!level)
                return {std::nullopt, QStringLiteral("the level must be %1").arg(LevelRangeText())};
            return {Request{verb, *level}, {}};
        }
        if (arguments != 0)
            return {std::nullopt, QStringLiteral("'%1' takes no argument").arg(QString::fromLatin1(name))};
        return {Request{verb, 0}, {}};
    }
    return {std::nullopt, QStringLiteral("unknown command '%1'").arg(Printable(words[1]))};
}

QByteArray OkReply() { return QByteArrayLiteral("ok"); }

QByteArray RefusedReply(const QString& why) { return "refused " + why.toUtf8(); }

QByteArray StatusJson(const DimmerStatus& status) {
    const QString line = QString::fromStdString(StatusLine(status));
    QJsonObject json{
        {QStringLiteral("version"), kRequestVersion},
        {QStringLiteral("level"), status.level},
        {QStringLiteral("minimum"), status.minimum},
        {QStringLiteral("mode"), status.automatic ? QStringLiteral("automatic") : QStringLiteral("hand")},
        {QStringLiteral("down"), QString::fromStdString(status.downTime)},
        {QStringLiteral("up"), QString::fromStdString(status.upTime)},
        {QStringLiteral("next"), QString::fromLatin1(NextName(status.next))},
        {QStringLiteral("next_at"), status.nextTime.empty() ? QJsonValue() : QString::fromStdString(status.nextTime)},
        {QStringLiteral("fade_to"), status.fadeTarget ? QJsonValue(status.fadeTarget) : QJsonValue()},
        {QStringLiteral("text"), QString::number(status.level)},
        {QStringLiteral("tooltip"), line},
        {QStringLiteral("class"), status.automatic ? QStringLiteral("automatic") : QStringLiteral("hand")},
        // The screen's brightness in per cent: 128 is 100, 0 halves every channel.
        {QStringLiteral("percentage"), static_cast<int>(std::lround((status.level + 128) * 100.0 / 256))},
        {QStringLiteral("line"), line},
        // Backlight first: the backlight in per cent of its range, the colours' factor in
        // per cent; null while the backlight takes no part, and then the note says why.
        {QStringLiteral("backlight"), status.backlightPercent ? QJsonValue(*status.backlightPercent) : QJsonValue()},
        {QStringLiteral("colours"), status.coloursPercent ? QJsonValue(*status.coloursPercent) : QJsonValue()},
        {QStringLiteral("backlight_note"),
         status.backlightNote.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(status.backlightNote))},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QByteArray StatusReply(const DimmerStatus& status) { return "status " + StatusJson(status); }

Reply ParseReply(const QByteArray& line) {
    if (line == "ok" || line.startsWith("ok ")) return {Reply::Kind::Ok, {}, {}, {}};
    if (line.startsWith("refused ")) return {Reply::Kind::Refused, QString::fromUtf8(line.mid(8)), {}, {}};
    if (line.startsWith("status ")) {
        const QByteArray json = line.mid(7);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        const QString text = document.object().value(QStringLiteral("line")).toString();
        if (document.isObject() && !text.isEmpty()) return {Reply::Kind::Status, {}, json, text};
    }
    return {Reply::Kind::Unknown, QString::fromUtf8(line), {}, {}};
}

}  // namespace duskvane
