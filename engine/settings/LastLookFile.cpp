#include "LastLookFile.h"

#include <QtCore/QLoggingCategory>

#include <charconv>
#include <cstdio>
#include <system_error>

#include "FileText.h"
#include "ReplacementFile.h"
#include "SettingsLocation.h"
#include "engine/gamma/RampRecord.h"

Q_LOGGING_CATEGORY(lcLastLook, "duskvane.schedule.record")

namespace duskvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "duskvane last look 1";
// Far more than a record ever holds; anything longer is not one.
constexpr std::size_t kLongestRecord = 8192;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Links followed, so a settings file reached through a link (scripts/run.sh makes one)
// shares its record with the file itself.
fs::path Resolved(const fs::path& file) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(file, ec);
    if (ec) resolved = fs::absolute(file, ec);
    return ec ? file : resolved;
}

// The next "name=value" line of `rest`, consumed; nullopt when it is not that.
std::optional<std::string_view> Field(std::string_view& rest, std::string_view name) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=')
        return std::nullopt;
    rest.remove_prefix(end + 1);
    return line.substr(name.size() + 1);
}

template <typename T>
bool Number(std::string_view text, T& value, int base) {
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The settings file's text now; nullopt when there is no such file or it cannot be read.
std::optional<std::string> SettingsText(const fs::path& file) {
    std::error_code ec;
    // A pipe in the file's place would hold us up; the settings' reader skips it too.
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return ReadFileText(file);
}

}  // namespace

std::uint64_t SettingsDigest(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const char ch : text) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return hash;
}

std::string EncodeLastLook(const LastLook& record) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(record.digest));
    return std::string(kHeader) + "\nsettings=" + record.settingsFile + "\ndigest=" + digest +
           "\nminute=" + std::to_string(record.minute) + "\n";
}

std::optional<LastLook> DecodeLastLook(std::string_view bytes, std::string* why) {
    const auto fail = [why](const char* reason) -> std::optional<LastLook> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (bytes.size() > kLongestRecord) return fail("it is far too long");
    if (bytes.substr(0, kHeader.size() + 1) != std::string(kHeader) + "\n") return fail("it is not a record of ours");
    std::string_view rest = bytes.substr(kHeader.size() + 1);
    LastLook record;
    const auto settings = Field(rest, "settings");
    const auto digest = Field(rest, "digest");
    const auto minute = Field(rest, "minute");
    if (!settings || settings->empty() || !digest || !minute || !rest.empty()) return fail("it is damaged");
    if (digest->size() != 16 || !Number(*digest, record.digest, 16)) return fail("its digest is damaged");
    if (!Number(*minute, record.minute, 10)) return fail("its minute is damaged");
    record.settingsFile = std::string(*settings);
    return record;
}

LastLookFile::LastLookFile(fs::path file, fs::path settingsFile)
    : file_(std::move(file)), settingsFile_(std::move(settingsFile)) {}

fs::path LastLookFile::PathFor(const fs::path& stateFolder, const fs::path& settingsFile) {
    if (stateFolder.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "last-look-%016llx",
                  static_cast<unsigned long long>(SettingsDigest(Utf8(Resolved(settingsFile)))));
    return stateFolder / name;
}

std::optional<std::int64_t> LastLookFile::read() const {
    std::string bytes;
    if (const auto problem = ReadOwnFile(file_, bytes)) {
        if (!problem->empty())
            qCWarning(lcLastLook, "ignoring %s (%s); a start looks back over the whole past day",
                      Utf8(file_).c_str(), problem->c_str());
        return std::nullopt;
    }
    std::string why;
    const auto record = DecodeLastLook(bytes, &why);
    if (!record) {
        qCWarning(lcLastLook, "ignoring %s (%s); a start looks back over the whole past day", Utf8(file_).c_str(),
                  why.c_str());
        return std::nullopt;
    }
    const std::string settings = Utf8(Resolved(settingsFile_));
    if (record->settingsFile != settings) {
        qCWarning(lcLastLook, "ignoring %s: it belongs to %s, not %s", Utf8(file_).c_str(),
                  record->settingsFile.c_str(), settings.c_str());
        return std::nullopt;
    }
    // Another text than the one saved with this look: the level in it is not the one
    // the look went with (the run after crashed, or someone edited the file).
    const auto text = SettingsText(settingsFile_);
    if (!text || SettingsDigest(*text) != record->digest) {
        qCInfo(lcLastLook, "%s changed since the last run's record; a start looks back over the whole past day",
               settings.c_str());
        return std::nullopt;
    }
    return record->minute;
}

bool LastLookFile::write(std::int64_t minute) {
    std::string why;
    bool ok = false;
    if (const auto text = SettingsText(settingsFile_)) {
        CreatePrivateFolder(file_.parent_path());
        ok = ReplaceFileWith(file_, EncodeLastLook({Utf8(Resolved(settingsFile_)), SettingsDigest(*text), minute}),
                             why);
    } else {
        why = "the settings file cannot be read back";
    }
    if (!ok && !writeWarned_)
        qCWarning(lcLastLook, "cannot keep the schedule's last look in %s (%s); the next start looks back over the "
                              "whole past day",
                  Utf8(file_).c_str(), why.c_str());
    writeWarned_ = writeWarned_ || !ok;
    return ok;
}

}  // namespace duskvane
