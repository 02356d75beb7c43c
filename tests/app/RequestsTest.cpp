/*
 * Pins down the one-line text protocol that steers a running instance, from both ends. A Request
 * goes through FormatRequest to a line and back through ParseRequest; a DimmerStatus goes through
 * StatusReply to a line that ParseReply turns into a kind, a text and JSON. The number ranges met
 * on the wire are tested again at ParseLevel, ParseLevelStep and ParseKelvin, and at
 * ParseCommandLine, which builds Request values from options. The tests share no state: small
 * builders hand out fresh values. Refusals are mostly matched by fragments, so wording may change
 * around a fragment but not inside it.
 */
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <optional>

#include "app/commandline/CommandLine.h"
#include "app/instance/Requests.h"

namespace duskvane {
namespace {

// The second brace position carries the level, as in {Verb::Level, 96}, so a step has to be set by
// its field name. Nothing is checked here; a step out of range would be built just the same.
Request Step(std::int32_t step) {
    Request r{Verb::Step};
    r.step = step;
    return r;
}

// Sets the temperature by name for the same reason as Step does.
Request Warmth(std::int32_t kelvin) {
    Request r{Verb::Warmth};
    r.kelvin = kelvin;
    return r;
}

TEST(Requests, EveryRequestReadsBackAsItWasWritten) {
    // The numbers sit at both ends of their ranges: levels 1 and 150, temperatures 1000 and 6500,
    // steps 1 and 149 in either direction. 149 is the longest step that makes sense, since it
    // leads from level 1 to level 150.
    const Request requests[] = {{Verb::Day, 0},       {Verb::Night, 0},  {Verb::Level, 1},  {Verb::Level, 150},
                                {Verb::Automatic, 0}, {Verb::Hand, 0},   {Verb::Status, 0}, {Verb::Watch, 0},
                                Step(1),              Step(-1),          Step(149),         Step(-149),
                                Warmth(1000),         Warmth(3400),      Warmth(6500)};
    for (const Request& request : requests) {
        const QByteArray line = FormatRequest(request);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith("duskvane/1 ")) << "new verbs keep the request version";
        const ParsedRequest parsed = ParseRequest(line);
        // This must be an ASSERT because the next line dereferences the optional. A failure ends
        // the test, so the requests after it in the array are not tried.
        ASSERT_TRUE(parsed.request) << parsed.refusal.toStdString();
        EXPECT_EQ(*parsed.request, request);
    }
    // The round trip would still pass if writer and reader changed together, so these lines fix
    // the exact bytes. A step upwards is written with its plus sign, which the reader depends on:
    // "step 10" without a sign is refused.
    EXPECT_EQ(FormatRequest({Verb::Level, 96}), "duskvane/1 level 96");
    EXPECT_EQ(FormatRequest(Step(10)), "duskvane/1 step +10");
    EXPECT_EQ(FormatRequest(Step(-10)), "duskvane/1 step -10");
    EXPECT_EQ(FormatRequest(Warmth(3400)), "duskvane/1 warmth 3400");
}

TEST(Requests, AnythingElseIsRefusedWithAReasonAPersonCanRead) {
    struct Case {
        // A QByteArray rather than a C string, because some lines contain a zero byte and are
        // built with an explicit length. "duskvane/1", the zero byte and " night" make 10 + 1 + 6
        // = 17; a C string would end at the zero byte and test a different line.
        QByteArray line;
        // A fragment that the refusal has to contain, matched with case. One row of a group may
        // spell out the whole sentence while its neighbours name just the range.
        const char* reasonMentions;
    };
    // The rows also fix the order of the checks. "duskvane/17 frobnicate" is refused for its
    // version and not for its unknown verb, so the version is judged first. A version too large
    // for 32 bits counts as malformed instead of wrapping round to some valid number. Words are
    // split at single spaces: the second space in "duskvane/1  night" makes the verb empty.
    // Arguments follow the same strictness, so a tab, a trailing zero byte or a second number
    // spoils a level.
    const Case cases[] = {
        {"", "not a Duskvane request"},
        {"night", "not a Duskvane request"},
        {"duskvane night", "not a Duskvane request"},
        {"duskvane/x night", "not a Duskvane request"},
        {"duskvane/0 night", "not a Duskvane request"},
        // The version is plain digits and nothing else.
        {QByteArray("duskvane/1\0garbage night", 24), "not a Duskvane request"},
        {QByteArray("duskvane/1\0 night", 17), "not a Duskvane request"},
        {"duskvane/+1 night", "not a Duskvane request"},
        {"duskvane/-1 night", "not a Duskvane request"},
        {"duskvane/01 night", "not a Duskvane request"},
        {"duskvane/ 1 night", "not a Duskvane request"},
        {"duskvane/1x night", "not a Duskvane request"},
        {"duskvane/1.0 night", "not a Duskvane request"},
        {"duskvane/0x1 night", "not a Duskvane request"},
        {"duskvane/\t1 night", "not a Duskvane request"},
        {"duskvane/ night", "not a Duskvane request"},
        {"duskvane/99999999999 night", "not a Duskvane request"},
        {"duskvane/2 night", "speaks request version 1, not 2; restart Duskvane"},
        {"duskvane/17 frobnicate", "speaks request version 1, not 17"},
        {"duskvane/1", "names no command"},
        {"duskvane/1 dim", "unknown command 'dim'"},
        {"duskvane/1 NIGHT", "unknown command"},
        {"duskvane/1 night now", "takes no argument"},
        {"duskvane/1 level", "from 1 to 150"},
        {"duskvane/1 level 0", "from 1 to 150"},
        {"duskvane/1 level 151", "from 1 to 150"},
        {"duskvane/1 level -5", "from 1 to 150"},
        {"duskvane/1 level 9x", "from 1 to 150"},
        {"duskvane/1 level 96 97", "from 1 to 150"},
        {"duskvane/1 level +96", "from 1 to 150"},
        {"duskvane/1 level \t96", "from 1 to 150"},
        {QByteArray("duskvane/1 level 96\0", 20), "from 1 to 150"},
        {"duskvane/1  night", "unknown command ''"},
        {"duskvane/1 step", "the step must be +N or -N, N from 1 to 149"},
        {"duskvane/1 step 10", "the step must be +N or -N"},
        {"duskvane/1 step +0", "the step must be"},
        {"duskvane/1 step -150", "the step must be"},
        {"duskvane/1 step +1 +2", "the step must be"},
        {"duskvane/1 warmth", "the night temperature must be a whole number of kelvin from 1000 to 6500"},
        {"duskvane/1 warmth 999", "from 1000 to 6500"},
        {"duskvane/1 warmth 6501", "from 1000 to 6500"},
        {"duskvane/1 warmth 3400K", "from 1000 to 6500"},
        {"duskvane/1 warmth -3400", "from 1000 to 6500"},
        {"duskvane/1 \x1b[2Jboom", "unknown command '?[2Jboom'"},  // no terminal controls echoed
        {QByteArray("duskvane/1 day\0x", 16), "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const ParsedRequest parsed = ParseRequest(c.line);
        // Both halves matter: a refused line must yield no request, and it must also say why.
        EXPECT_FALSE(parsed.request);
        EXPECT_TRUE(parsed.refusal.contains(QString::fromLatin1(c.reasonMentions))) << parsed.refusal.toStdString();
    }
}

// ParseLevel is more lenient than the wire format about blanks: " 150 " gives 150 here, while a
// tab before the number in a request line is refused. A leading zero does not mean octal, so "096"
// is 96. Signs are refused even when the number is in range, because a sign marks a step.
TEST(Requests, LevelsAreWhatTheBrightnessVolumeTakes) {
    EXPECT_EQ(ParseLevel("1"), 1);
    EXPECT_EQ(ParseLevel("096"), 96);
    EXPECT_EQ(ParseLevel(" 150 "), 150);
    // "0" and "151" lie just outside the range. "1e2" and "0x10" would be 100 and 16, both valid
    // levels, if exponents or hexadecimal were understood, so they prove that plain digits are
    // required.
    for (const char* bad : {"", "0", "151", "1000", "+5", "-1", "1.5", "1e2", "0x10", "twelve"})
        EXPECT_FALSE(ParseLevel(QString::fromLatin1(bad))) << bad;
}

TEST(Requests, StepsAreSignedAndTemperaturesWhole) {
    struct Case {
        const char* text;
        // What each parser must return for the text; nullopt means that it must refuse. No row has
        // both set: a step needs a sign and a temperature must not have one.
        std::optional<std::int32_t> step, kelvin;
    };
    // Several rows miss both forms for different reasons. "10" has no sign for a step and is below
    // 1000 for a temperature; "+3400" is too long for a step and its sign rules out a temperature.
    // "+0" and "-0" are refused although they have a sign, since the smallest step is 1.
    const Case cases[] = {
        {"+10", 10, std::nullopt},   {"-10", -10, std::nullopt},   {" -1 ", -1, std::nullopt},
        {"+149", 149, std::nullopt}, {"-149", -149, std::nullopt}, {"+150", std::nullopt, std::nullopt},
        {"+0", std::nullopt, std::nullopt}, {"-0", std::nullopt, std::nullopt}, {"10", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt}, {"+ 5", std::nullopt, std::nullopt}, {"-1.5", std::nullopt, std::nullopt},
        {"1000", std::nullopt, 1000}, {"3400", std::nullopt, 3400}, {"6500", std::nullopt, 6500},
        {"999", std::nullopt, std::nullopt}, {"6501", std::nullopt, std::nullopt}, {"10000", std::nullopt, std::nullopt},
        {"+3400", std::nullopt, std::nullopt}, {"3400K", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"warm", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing whole optionals covers both outcomes at once: the value where one is expected,
        // and emptiness where the text must be refused.
        EXPECT_EQ(ParseLevelStep(QString::fromLatin1(c.text)), c.step);
        EXPECT_EQ(ParseKelvin(QString::fromLatin1(c.text)), c.kelvin);
    }
}

// A copy from before a verb refuses it as every copy refuses a verb it does not know
// ("refused unknown command 'warmth'"); the client tells that apart from other refusals.
TEST(Requests, ACopyThatDoesNotKnowAVerbIsToldApart) {
    EXPECT_TRUE(RefusedAsUnknownVerb(ParseReply("refused unknown command 'warmth'"), Verb::Warmth));
    EXPECT_TRUE(RefusedAsUnknownVerb(ParseReply("refused unknown command 'step'"), Verb::Step));
    // The verb in the reply has to be the one that was asked for. A refusal of 'step' says nothing
    // about whether the other side knows warmth.
    EXPECT_FALSE(RefusedAsUnknownVerb(ParseReply("refused unknown command 'step'"), Verb::Warmth));
    // This is a refusal by a copy that does know the verb but failed to carry it out, so the
    // client must not take it for an older copy.
    EXPECT_FALSE(RefusedAsUnknownVerb(
        ParseReply("refused the night temperature stays 6500 K: Unable to write to /x/Brightness.ini"), Verb::Warmth));
    // Despite its wording this is not a refusal: without the leading "refused" ParseReply gives it
    // the kind Unknown.
    EXPECT_FALSE(RefusedAsUnknownVerb(ParseReply("unknown request"), Verb::Warmth));
    // The words are those a copy gives for any verb it does not know.
    EXPECT_EQ(ParseRequest("duskvane/1 frobnicate").refusal, "unknown command 'frobnicate'");
}

// The common starting point of the status tests. Warmth, the sun's times, the place, the backlight
// split and the monitors keep their defaults, and the tests rely on that: the first one expects
// 6500 K and nulls for them. Setting another field here would change the exact text that test
// compares.
DimmerStatus Evening() {
    DimmerStatus s;
    s.level = 96;
    s.minimum = 10;
    s.automatic = true;
    s.downTime = "21:30";
    s.upTime = "06:30";
    // Shows up in two spellings, "fading down to 11" in the text and "fading-down" in the JSON,
    // with the target from the next line also sent as "fade_to".
    s.next = NextChange::FadingDown;
    s.fadeTarget = 11;
    return s;
}

TEST(Replies, StatusTravelsAsOneJsonLineThatABarCanShowAsItIs) {
    const QByteArray reply = StatusReply(Evening());
    // The reply holds no newline, neither inside the JSON nor at its end.
    EXPECT_FALSE(reply.contains('\n'));
    const Reply read = ParseReply(reply);
    ASSERT_EQ(read.kind, Reply::Kind::Status);
    EXPECT_EQ(read.text, "level 96, automatic mode, down 21:30, up 06:30, minimum 10, fading down to 11, warmth 6500 K");
    // If the bytes were not valid JSON, this would give an empty object rather than an error, and
    // the comparisons below would fail on default values.
    const QJsonObject json = QJsonDocument::fromJson(read.json).object();
    EXPECT_EQ(json["level"].toInt(), 96);
    EXPECT_EQ(json["minimum"].toInt(), 10);
    EXPECT_EQ(json["mode"].toString(), "automatic");
    EXPECT_EQ(json["down"].toString(), "21:30");
    EXPECT_EQ(json["up"].toString(), "06:30");
    EXPECT_EQ(json["next"].toString(), "fading-down");
    EXPECT_EQ(json["fade_to"].toInt(), 11);
    // A missing key in this const object reads as undefined, for which isNull is false. The check
    // therefore asks for a key that is present and holds null.
    EXPECT_TRUE(json["next_at"].isNull());
    // waybar's custom module with "return-type": "json"
    EXPECT_EQ(json["text"].toString(), "96");
    EXPECT_EQ(json["tooltip"].toString(), read.text);
    EXPECT_EQ(json["class"].toString(), "automatic");
    // 224 / 256 is 0.875, so 87.5 percent is rounded up to 88; cutting off the fraction would give
    // 87.
    EXPECT_EQ(json["percentage"].toInt(), 88);  // (96 + 128) / 256
    // No warmth and fixed times: the new fields say so, with nulls where there is nothing.
    EXPECT_EQ(json["warmth"].toInt(-1), 6500);
    EXPECT_EQ(json["night_warmth"].toInt(-1), 6500);
    // toBool also gives false for a missing key or a value of another type, so the type has to be
    // checked before the value.
    EXPECT_TRUE(json["follow_sun"].isBool());
    EXPECT_FALSE(json["follow_sun"].toBool());
    for (const char* none : {"sunset", "sunrise", "location"}) {
        EXPECT_TRUE(json.contains(none)) << none;
        EXPECT_TRUE(json[none].isNull()) << none;
    }
    // Backlight first off: no split, no note.
    for (const char* key : {"backlight", "colours", "backlight_note"}) {
        EXPECT_TRUE(json.contains(key)) << key;
        EXPECT_TRUE(json[key].isNull()) << key;
    }
}

TEST(Replies, TheStatusCarriesTheWarmthAndTheSunsTimesAndPlace) {
    DimmerStatus s = Evening();
    s.warmth = 4210;
    s.nightWarmth = 3400;
    s.followSun = true;
    s.downTime = "23:14";
    s.sunset = "22:44";  // 30 minutes before the fade
    // The fraction of the latitude is 55 minutes, as 0.91666... times 60 is 55, which is why the
    // text line must read 59 degrees 55 minutes north. Sunrise is left unset on purpose and must
    // come out as null, even with the sun being followed.
    s.place = DimmerStatus::Place{{59.916666666666664, 10.75}, "time zone Europe/Oslo"};
    const QJsonObject json = QJsonDocument::fromJson(ParseReply(StatusReply(s)).json).object();
    EXPECT_EQ(json["warmth"].toInt(), 4210);
    EXPECT_EQ(json["night_warmth"].toInt(), 3400);
    EXPECT_TRUE(json["follow_sun"].toBool());
    EXPECT_EQ(json["down"].toString(), "23:14") << "the day's time the fade starts at";
    EXPECT_EQ(json["sunset"].toString(), "22:44");
    EXPECT_TRUE(json["sunrise"].isNull()) << "none that day";
    ASSERT_TRUE(json["location"].isObject());
    const QJsonObject location = json["location"].toObject();
    EXPECT_TRUE(location["latitude"].isDouble());
    // Compares to within a few units in the last place, so the JSON must carry the full double and
    // not the value rounded to whole minutes that the text line shows.
    EXPECT_DOUBLE_EQ(location["latitude"].toDouble(), 59.916666666666664);
    EXPECT_DOUBLE_EQ(location["longitude"].toDouble(), 10.75);
    EXPECT_EQ(location["from"].toString(), "time zone Europe/Oslo");
    EXPECT_TRUE(json["line"].toString().contains("sunset 22:44 at 59\u00B055\u2032 N")) << json["line"].toString().toStdString();
}

// Covers the two states apart from the default: a split in use, with both percentages and no note,
// and a backlight that could not be used, with a note and no percentages.
TEST(Replies, TheStatusSaysHowTheLightIsSplit) {
    DimmerStatus split = Evening();
    split.backlightPercent = 30;
    split.coloursPercent = 70;
    QJsonObject json = QJsonDocument::fromJson(ParseReply(StatusReply(split)).json).object();
    EXPECT_EQ(json["backlight"].toInt(-1), 30);
    EXPECT_EQ(json["colours"].toInt(-1), 70);
    EXPECT_TRUE(json["backlight_note"].isNull());
    EXPECT_TRUE(json["line"].toString().endsWith(", backlight 30 %, colours 70 %")) << json["line"].toString().toStdString();

    // Starts from a fresh status instead of changing the first one, so both percentages are unset
    // again and must be sent as null.
    DimmerStatus failed = Evening();
    failed.backlightNote = "backlight not used: logind (intel_backlight): Session is not in foreground, refusing.";
    json = QJsonDocument::fromJson(ParseReply(StatusReply(failed)).json).object();
    EXPECT_TRUE(json["backlight"].isNull());
    EXPECT_TRUE(json["colours"].isNull());
    EXPECT_EQ(json["backlight_note"].toString().toStdString(), failed.backlightNote);
}

TEST(Replies, TheStatusListsEachMonitorWithItsLevelAndItsLight) {
    DimmerStatus s = Evening();
    MonitorStatus panel;
    panel.name = "eDP-1";
    panel.label = "eDP-1";
    panel.level = 96;
    panel.backlightPercent = 66;
    panel.coloursPercent = 100;
    panel.drivenBy = "logind (intel_backlight)";
    MonitorStatus dell;
    dell.name = "DEL-DELL_U2415-7MT0167B2YNL";
    dell.label = "DELL U2415 (HDMI-1)";
    // Offset and level are both filled in by hand, with 96 - 20 = 76 matching the first monitor's
    // level. The test checks that the reply passes the two on, not that one is worked out from the
    // other.
    dell.offset = -20;
    dell.level = 76;
    dell.coloursPercent = 80;
    // This monitor has a reason and no backlight percentage, the first one the reverse. Between
    // them they show that whichever is unset is sent as null under its own key.
    dell.why = "built without DDC/CI support (libddcutil)";
    s.monitors = {panel, dell};
    const QJsonObject json = QJsonDocument::fromJson(ParseReply(StatusReply(s)).json).object();
    ASSERT_TRUE(json["monitors"].isArray());
    const QJsonArray monitors = json["monitors"].toArray();
    // Must stop the test when the count is wrong, because both elements are read by index next.
    // They are expected in the order in which they stand in s.monitors.
    ASSERT_EQ(monitors.size(), 2);
    const QJsonObject first = monitors[0].toObject(), second = monitors[1].toObject();
    EXPECT_EQ(first["name"].toString(), "eDP-1");
    EXPECT_EQ(first["level"].toInt(), 96);
    EXPECT_EQ(first["backlight"].toInt(-1), 66);
    EXPECT_EQ(first["colours"].toInt(-1), 100);
    EXPECT_TRUE(first.contains("why") && first["why"].isNull());
    EXPECT_EQ(second["name"].toString(), "DEL-DELL_U2415-7MT0167B2YNL");
    EXPECT_EQ(second["label"].toString(), "DELL U2415 (HDMI-1)");
    EXPECT_EQ(second["offset"].toInt(), -20);
    EXPECT_EQ(second["level"].toInt(), 76);
    EXPECT_TRUE(second.contains("backlight") && second["backlight"].isNull());
    EXPECT_EQ(second["colours"].toInt(-1), 80);
    EXPECT_EQ(second["why"].toString().toStdString(), dell.why);
    // The line names only the monitor set apart from the dial.
    EXPECT_TRUE(json["line"].toString().endsWith(", DELL U2415 (HDMI-1) level 76 (offset -20)"))
        << json["line"].toString().toStdString();
    // The first monitor has no offset of its own, so it appears in the JSON array but not in the
    // text line.
    EXPECT_FALSE(json["line"].toString().contains("eDP-1"));
}

TEST(Replies, EachKindIsToldApart) {
    EXPECT_EQ(ParseReply("ok").kind, Reply::Kind::Ok);
    EXPECT_EQ(ParseReply("ok 4242").kind, Reply::Kind::Ok) << "what a second start gets back";
    // Writes and reads back a refusal: the word that marks it is gone from the message, leaving
    // the reason as it was passed in.
    const Reply refused = ParseReply(RefusedReply("the level must be a whole number from 1 to 150"));
    EXPECT_EQ(refused.kind, Reply::Kind::Refused);
    EXPECT_EQ(refused.message, "the level must be a whole number from 1 to 150");
    // Anything unrecognised gets the kind Unknown, even an empty line. "status {}" is valid JSON
    // but lacks the fields of a status, and "okay" shows that "ok" has to stand as a word of its
    // own.
    for (const QByteArray& line : {QByteArray("unknown request"), QByteArray(), QByteArray("status {broken"),
                                  QByteArray("status {}"), QByteArray("okay")})
        EXPECT_EQ(ParseReply(line).kind, Reply::Kind::Unknown) << line.toStdString();
}

// Runs whole argument lists through ParseCommandLine. A number without a sign after --level
// becomes a Level request, one with a sign a Step request.
TEST(RemoteOptions, EachVerbBecomesItsRequestAndBadUseIsRefusedByName) {
    struct Case {
        QStringList args;
        CommandAction action;
        // Left empty in rows that do not expect a remote command, where it is not compared.
        Request request;
        bool json;
        const char* errorMentions;
    };
    using A = CommandAction;
    // "--level -10" and "--level --" show that the word after the option is taken as its value
    // even when it begins with a dash: the first is a step down by 10, the second a bad value that
    // is quoted back. Two commands are refused together even if both are valid alone, as with
    // --warmth 3400 and --level +5. The last row shows --help winning over a command.
    const Case cases[] = {
        {{"--day"}, A::Remote, {Verb::Day}, false, ""},
        {{"--night"}, A::Remote, {Verb::Night}, false, ""},
        {{"--level", "96"}, A::Remote, {Verb::Level, 96}, false, ""},
        {{"--level=150"}, A::Remote, {Verb::Level, 150}, false, ""},
        {{"--auto"}, A::Remote, {Verb::Automatic}, false, ""},
        {{"--hand"}, A::Remote, {Verb::Hand}, false, ""},
        {{"--status"}, A::Remote, {Verb::Status}, false, ""},
        {{"--status", "--json"}, A::Remote, {Verb::Status}, true, ""},
        {{"--watch", "--json"}, A::Remote, {Verb::Watch}, true, ""},
        {{"--level", "+10"}, A::Remote, Step(10), false, ""},
        {{"--level", "-10"}, A::Remote, Step(-10), false, ""},
        {{"--level=-149"}, A::Remote, Step(-149), false, ""},
        {{"--level", " +1"}, A::Remote, Step(1), false, ""},
        {{"--warmth", "3400"}, A::Remote, Warmth(3400), false, ""},
        {{"--warmth=1000"}, A::Remote, Warmth(1000), false, ""},
        {{"--warmth", "6500"}, A::Remote, Warmth(6500), false, ""},
        {{"--level", "+0"}, A::Refuse, {}, false, "or a step +N or -N, N from 1 to 149, not '+0'"},
        {{"--level", "-150"}, A::Refuse, {}, false, "not '-150'"},
        {{"--level", "+ten"}, A::Refuse, {}, false, "not '+ten'"},
        {{"--level", "--"}, A::Refuse, {}, false, "not '--'"},
        {{"--warmth", "999"}, A::Refuse, {}, false, "--warmth takes a whole number of kelvin from 1000 to 6500, not '999'"},
        {{"--warmth", "6501"}, A::Refuse, {}, false, "not '6501'"},
        {{"--warmth", "3400K"}, A::Refuse, {}, false, "not '3400K'"},
        {{"--warmth", "warm"}, A::Refuse, {}, false, "not 'warm'"},
        {{"--warmth"}, A::Refuse, {}, false, "warmth"},
        {{"--warmth", "3400", "--level", "+5"}, A::Refuse, {}, false, "cannot be used together"},
        {{"--warmth", "3400", "--json"}, A::Refuse, {}, false, "--json goes with"},
        {{"--level", "0"}, A::Refuse, {}, false, "--level takes a whole number from 1 to 150"},
        {{"--level", "151"}, A::Refuse, {}, false, "not '151'"},
        {{"--level", "dim"}, A::Refuse, {}, false, "not 'dim'"},
        {{"--level"}, A::Refuse, {}, false, "level"},
        {{"--day", "--night"}, A::Refuse, {}, false, "--day and --night cannot be used together"},
        {{"--status", "--watch"}, A::Refuse, {}, false, "cannot be used together"},
        {{"--reset", "--night"}, A::Refuse, {}, false, "--reset and --night"},
        {{"--json"}, A::Refuse, {}, false, "--json goes with --status or --watch"},
        {{"--night", "--json"}, A::Refuse, {}, false, "--json goes with"},
        {{"--status", "--help"}, A::ShowHelp, {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("duskvane " + c.args.join(' ')).toStdString());
        // The list starts with the program's name, as argv does; the options under test follow it.
        const CommandLine parsed = ParseCommandLine(QStringList{"duskvane"} + c.args);
        EXPECT_EQ(parsed.action, c.action);
        // The request and the JSON flag are compared just for remote commands, and the error text
        // just for refusals, since the other rows hold fillers there.
        if (c.action == A::Remote) {
            EXPECT_EQ(parsed.remote, c.request);
            EXPECT_EQ(parsed.json, c.json);
        }
        if (c.action == A::Refuse) {
            EXPECT_TRUE(parsed.error.contains(c.errorMentions)) << parsed.error.toStdString();
        }
    }
}

}  // namespace
}  // namespace duskvane
