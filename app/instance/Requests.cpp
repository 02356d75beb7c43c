#include "app/instance/Requests.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace duskvane {

namespace {

constexpr const char* kTag = "duskvane/";

struct VerbWord {
    Verb verb;
    const char* name;
};
constexpr VerbWord kVerbs[] = {
    {Verb::Day, "day"},       {Verb::Night, "night"},   {Verb::Level, "level"}, {Verb::Automatic, "auto"},
    {Verb::Hand, "hand"},     {Verb::Status, "status"}, {Verb::Watch, "watch"},   {Verb::Step, "step"},
    {Verb::Warmth, "warmth"},
};

// Digits only, at most `digits` of them.
std::optional<std::int32_t> Digits(const QString& text, int digits) {
    if (text.isEmpty() || text.size() > digits) return std::nullopt;
    for (const QChar ch : text)
        if (ch < QChar('0') || ch > QChar('9')) return std::nullopt;
    return text.toInt();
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

QJsonValue TimeOrNull(const std::string& time) {
    return time.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(time));
}

// Printable ASCII only: a reason quoted back to a terminal must not carry its controls.
QString Printable(const QByteArray& bytes) {
    QString out;
    for (const char ch : bytes.left(40)) out += (ch >= 0x20 && ch < 0x7f) ? QChar::fromLatin1(ch) : QChar('?');
    return out;
}

bool AllDigits(const QByteArray& word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The version as a client writes it: a positive whole number in plain digits. Signs,
// spaces, leading zeros and whatever follows a NUL make it no request of ours.
std::optional<int> VersionOf(const QByteArray& field) {
    if (!AllDigits(field) || field.size() > 6 || field.front() == '0') return std::nullopt;
    return field.toInt();
}

// How a copy refuses a verb it does not know.
QString UnknownCommandText(const QByteArray& word) {
    return QStringLiteral("unknown command '%1'").arg(Printable(word));
}

}  // namespace

const char* VerbName(Verb verb) {
    for (const auto& v : kVerbs)
        if (v.verb == verb) return v.name;
    return "";
}

QByteArray FormatRequest(const Request& request) {
    QByteArray line = kTag + QByteArray::number(kRequestVersion) + ' ' + VerbName(request.verb);
    if (request.verb == Verb::Level) line += ' ' + QByteArray::number(request.level);
    if (request.verb == Verb::Step) line += (request.step < 0 ? " -" : " +") + QByteArray::number(std::abs(request.step));
    if (request.verb == Verb::Warmth) line += ' ' + QByteArray::number(request.kelvin);
    return line;
}

std::optional<std::int32_t> ParseLevel(const QString& text) {
    const auto value = Digits(text.trimmed(), 3);
    if (!value || *value < kLowestLevel || *value > kHighestLevel) return std::nullopt;
    return value;
}

QString LevelRangeText() {
    return QStringLiteral("a whole number from %1 to %2").arg(kLowestLevel).arg(kHighestLevel);
}

std::optional<std::int32_t> ParseLevelStep(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || (trimmed[0] != QLatin1Char('+') && trimmed[0] != QLatin1Char('-'))) return std::nullopt;
    const auto size = Digits(trimmed.mid(1), 3);
    if (!size || *size < 1 || *size > kHighestLevel - kLowestLevel) return std::nullopt;
    return trimmed[0] == QLatin1Char('-') ? -*size : *size;
}

QString LevelStepRangeText() { return QStringLiteral("+N or -N, N from 1 to %1").arg(kHighestLevel - kLowestLevel); }

std::optional<std::int32_t> ParseKelvin(const QString& text) {
    const auto value = Digits(text.trimmed(), 4);
    if (!value || !ValidNightKelvin(*value)) return std::nullopt;
    return value;
}

QString KelvinRangeText() {
    return QStringLiteral("a whole number of kelvin from %1 to %2").arg(kWarmestKelvin).arg(kNeutralKelvin);
}

ParsedRequest ParseRequest(const QByteArray& line) {
    const QList<QByteArray> words = line.split(' ');
    if (words.isEmpty() || !words[0].startsWith(kTag))
        return {std::nullopt, QStringLiteral("not a Duskvane request: '%1'").arg(Printable(line))};
    const std::optional<int> version = VersionOf(words[0].mid(qstrlen(kTag)));
    if (!version)
        return {std::nullopt, QStringLiteral("not a Duskvane request: '%1'").arg(Printable(line))};
    if (*version != kRequestVersion)
        return {std::nullopt, QStringLiteral("this copy of Duskvane speaks request version %1, not %2; "
                                             "restart Duskvane to use this command")
                                  .arg(kRequestVersion)
                                  .arg(*version)};
    if (words.size() < 2) return {std::nullopt, QStringLiteral("the request names no command")};
    for (const auto& [verb, name] : kVerbs) {
        if (words[1] != name) continue;
        const qsizetype arguments = words.size() - 2;
        if (verb == Verb::Level) {
            const auto level = arguments == 1 && AllDigits(words[2]) ? ParseLevel(QString::fromLatin1(words[2]))
                                                                      : std::nullopt;
            if (!level)
                return {std::nullopt, QStringLiteral("the level must be %1").arg(LevelRangeText())};
            return {Request{verb, *level}, {}};
        }
        if (verb == Verb::Step) {
            const auto step = arguments == 1 ? ParseLevelStep(QString::fromLatin1(words[2])) : std::nullopt;
            if (!step) return {std::nullopt, QStringLiteral("the step must be %1").arg(LevelStepRangeText())};
            Request request{verb};
            request.step = *step;
            return {request, {}};
        }
        if (verb == Verb::Warmth) {
            const auto kelvin = arguments == 1 ? ParseKelvin(QString::fromLatin1(words[2])) : std::nullopt;
            if (!kelvin)
                return {std::nullopt, QStringLiteral("the night temperature must be %1").arg(KelvinRangeText())};
            Request request{verb};
            request.kelvin = *kelvin;
            return {request, {}};
        }
        if (arguments != 0)
            return {std::nullopt, QStringLiteral("'%1' takes no argument").arg(QString::fromLatin1(name))};
        return {Request{verb, 0}, {}};
    }
    return {std::nullopt, UnknownCommandText(words[1])};
}

QByteArray OkReply() { return QByteArrayLiteral("ok"); }

QByteArray RefusedReply(const QString& why) { return "refused " + why.toUtf8(); }

QByteArray StatusJson(const DimmerStatus& status) {
    // Each lit monitor: its colours' factor in per cent as the top-level "colours" (100 is
    // its full light), its backlight in per cent of its range or null, and why no hardware
    // path is used for it (null where one is).
    QJsonArray monitors;
    for (const MonitorStatus& monitor : status.monitors)
        monitors.append(QJsonObject{
            {QStringLiteral("name"), QString::fromStdString(monitor.name)},
            {QStringLiteral("label"), QString::fromStdString(monitor.label)},
            {QStringLiteral("offset"), monitor.offset},
            {QStringLiteral("level"), monitor.level},
            {QStringLiteral("backlight"), monitor.backlightPercent ? QJsonValue(*monitor.backlightPercent) : QJsonValue()},
            {QStringLiteral("colours"), monitor.coloursPercent},
            {QStringLiteral("why"), monitor.why.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(monitor.why))},
        });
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
        {QStringLiteral("warmth"), status.warmth},
        {QStringLiteral("night_warmth"), status.nightWarmth},
        {QStringLiteral("follow_sun"), status.followSun},
        {QStringLiteral("sunset"), TimeOrNull(status.sunset)},
        {QStringLiteral("sunrise"), TimeOrNull(status.sunrise)},
        {QStringLiteral("location"), status.place ? QJsonValue(QJsonObject{
                                                        {QStringLiteral("latitude"), status.place->point.latitude},
                                                        {QStringLiteral("longitude"), status.place->point.longitude},
                                                        {QStringLiteral("from"), QString::fromStdString(status.place->from)},
                                                    })
                                                  : QJsonValue()},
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
        {QStringLiteral("monitors"), monitors},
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

bool RefusedAsUnknownVerb(const Reply& reply, Verb verb) {
    // Copies have refused an unknown verb with these words since requests carried a version.
    return reply.kind == Reply::Kind::Refused && reply.message == UnknownCommandText(VerbName(verb));
}

}  // namespace duskvane
