#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

#include "engine/DimmerStatus.h"

namespace duskvane {

// The requests a client sends the running copy over its single-copy socket, and the
// copy's replies. One request per connection, one line each way ("--watch" gets a line
// at every change until it hangs up).
//
//   request:  "duskvane/1 night" | "duskvane/1 level 96" | ...   (the version, then a verb)
//             "show" | "day"             (the plain lines of earlier versions, still answered)
//   reply:    "ok"                        the copy did what was asked
//             "status {json}"             --status, and each line of --watch
//             "refused <why>"             nothing was changed, or the display took it on no
//                                         monitor; <why> is for a person
//
// A copy refuses a version it does not speak with a reply naming the one it does, so a
// newer client can tell the user to restart the older copy.
inline constexpr int kRequestVersion = 1;

enum class Verb { Day, Night, Level, Automatic, Hand, Status, Watch };

struct Request {
    Verb verb = Verb::Status;
    std::int32_t level = 0;  // Verb::Level
    bool operator==(const Request&) const = default;
};

QByteArray FormatRequest(const Request& request);

// A request line as the copy reads it (without its newline): the request, or why it is
// refused. The plain "show" and "day" of earlier clients are not parsed here; the
// single-copy socket answers them as it always has.
struct ParsedRequest {
    std::optional<Request> request;
    QString refusal;
};
ParsedRequest ParseRequest(const QByteArray& line);

// A level as the window's Brightness volume takes it: a whole number from 1 to 150.
std::optional<std::int32_t> ParseLevel(const QString& text);
QString LevelRangeText();  // "a whole number from 1 to 150"

QByteArray OkReply();
QByteArray RefusedReply(const QString& why);
QByteArray StatusReply(const DimmerStatus& status);

// The status as JSON on one line: level, minimum, mode, the times, what comes next,
// and "text", "tooltip", "class", "percentage" so that a waybar custom module with
// "return-type": "json" shows it as it is.
QByteArray StatusJson(const DimmerStatus& status);

// A reply as the client reads it (without its newline).
struct Reply {
    enum class Kind { Ok, Status, Refused, Unknown } kind = Kind::Unknown;
    QString message;   // Refused: the copy's reason; Unknown: the line itself
    QByteArray json;   // Status
    QString text;      // Status: the one line for a person
};
Reply ParseReply(const QByteArray& line);

}  // namespace duskvane
