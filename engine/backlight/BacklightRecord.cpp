#include "BacklightRecord.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gamma/RampRecord.h"

#ifdef _WIN32
#include "engine/gamma/RampRecord_win.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcBacklightRecord, "duskvane.backlight.record")

namespace duskvane {

namespace {

constexpr std::string_view kHeader = "duskvane backlight record 1";
// Bounds that no real machine comes near; a record past them is damaged.
constexpr std::size_t kMaxBacklights = 64, kMaxRecent = 3, kMaxText = 64 * 1024;
constexpr std::int64_t kMaxRange = std::int64_t(1) << 40;

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const char ch : bytes) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    return hash;
}

// A name as one word: quoted, with anything but plain printable characters as %XX.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte > ' ' && byte < 0x7F && ch != '%' && ch != '"') {
            out += ch;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

std::optional<std::string> Unquote(std::string_view word) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') return std::nullopt;
    word = word.substr(1, word.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '"') return std::nullopt;
        if (word[i] != '%') {
            out += word[i];
            continue;
        }
        unsigned byte = 0;
        if (i + 2 >= word.size()) return std::nullopt;
        const auto [end, error] = std::from_chars(word.data() + i + 1, word.data() + i + 3, byte, 16);
        if (error != std::errc() || end != word.data() + i + 3) return std::nullopt;
        out += static_cast<char>(byte);
        i += 2;
    }
    return out;
}

template <typename T>
std::optional<T> Number(std::string_view word) {
    T value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
    return value;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = line.find(' ', start);
        words.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::int64_t ThisProcess() {
#ifdef _WIN32
    return WindowsProcessId();
#else
    return ::getpid();
#endif
}

// Replaces `file` in one step. The private folder is ours alone, so the temporary name
// cannot be taken by someone else.
bool ReplaceFile(const std::filesystem::path& file, const std::string& bytes) {
#ifdef _WIN32
    return WindowsReplaceFile(file, bytes);
#else
    const std::string temp = file.string() + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = ::close(fd) == 0 && done == bytes.size() && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
#endif
}

}  // namespace

std::string EncodeBacklightRecord(const BacklightRecord& record) {
    std::string text = std::string(kHeader) + "\n";
    text += "display " + Quote(record.display) + "\n";
    text += "writer " + std::to_string(record.pid) + " " + std::to_string(record.pidStart) + "\n";
    for (const auto& backlight : record.backlights) {
        text += "backlight " + Quote(backlight.writer) + " " + std::to_string(backlight.startup) + " " +
                std::to_string(backlight.max);
        for (const auto value : backlight.recent) text += " " + std::to_string(value);
        text += "\n";
    }
    char check[32];
    std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(Fnv1a(text)));
    return text + check;
}

std::optional<BacklightRecord> DecodeBacklightRecord(std::string_view text, std::string* why) {
    auto fail = [why](const char* reason) -> std::optional<BacklightRecord> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (text.size() > kMaxText || !text.starts_with(kHeader) || !text.ends_with("\n"))
        return fail("not a backlight record");
    const std::size_t lastLine = text.rfind('\n', text.size() - 2);
    if (lastLine == std::string_view::npos) return fail("not a backlight record");
    const std::string_view body = text.substr(0, lastLine + 1);
    const auto check = Words(text.substr(lastLine + 1, text.size() - lastLine - 2));
    if (check.size() != 2 || check[0] != "check" || check[1].size() != 16) return fail("its check line is damaged");
    std::uint64_t sum = 0;
    const auto [end, error] = std::from_chars(check[1].data(), check[1].data() + 16, sum, 16);
    if (error != std::errc() || end != check[1].data() + 16 || sum != Fnv1a(body))
        return fail("its checksum does not match (damaged or cut short)");

    BacklightRecord record;
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t newline = body.find('\n', start);
        lines.push_back(body.substr(start, newline - start));
        start = newline + 1;
    }
    if (lines.size() < 3 || lines[0] != kHeader) return fail("its header is damaged");
    const auto display = Words(lines[1]);
    const auto writer = Words(lines[2]);
    if (display.size() != 2 || display[0] != "display" || writer.size() != 3 || writer[0] != "writer")
        return fail("its header is damaged");
    const auto displayName = Unquote(display[1]);
    const auto pid = Number<std::int64_t>(writer[1]);
    const auto pidStart = Number<std::uint64_t>(writer[2]);
    if (!displayName || !pid || !pidStart) return fail("its header is damaged");
    record.display = *displayName;
    record.pid = *pid;
    record.pidStart = *pidStart;
    if (lines.size() - 3 > kMaxBacklights) return fail("it lists far too many backlights");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const auto words = Words(lines[i]);
        if (words.size() < 4 || words.size() > 4 + kMaxRecent || words[0] != "backlight")
            return fail("a backlight's entry is damaged");
        RecordedBacklight backlight;
        const auto key = Unquote(words[1]);
        const auto startup = Number<std::int64_t>(words[2]);
        const auto max = Number<std::int64_t>(words[3]);
        if (!key || key->empty() || !startup || !max || *max <= 0 || *max > kMaxRange || *startup < 0 || *startup > *max)
            return fail("a backlight's entry is damaged");
        backlight.writer = *key;
        backlight.startup = *startup;
        backlight.max = *max;
        for (std::size_t w = 4; w < words.size(); ++w) {
            const auto value = Number<std::int64_t>(words[w]);
            if (!value || *value < 0 || *value > *max) return fail("a backlight's entry is damaged");
            backlight.recent.push_back(*value);
        }
        const bool twice = std::any_of(record.backlights.begin(), record.backlights.end(),
                                       [&](const RecordedBacklight& b) { return b.writer == backlight.writer; });
        if (twice) return fail("it names one backlight twice");
        record.backlights.push_back(std::move(backlight));
    }
    return record;
}

BacklightRecordFile::BacklightRecordFile(std::filesystem::path file, std::string display)
    : file_(std::move(file)), display_(std::move(display)) {}

std::unique_ptr<BacklightRecordFile> BacklightRecordFile::ForDisplay(const std::string& display) {
    std::string why;
    const auto folder = PrivateRuntimeFolder(&why);
    if (!folder) {
        qCWarning(lcBacklightRecord,
                  "no record of the start-up backlight will be kept (%s); after a crash, run duskvane --reset "
                  "to give the backlight back",
                  why.c_str());
        return nullptr;
    }
    return std::make_unique<BacklightRecordFile>(*folder / ("backlight-" + DisplayFileTag(display) + ".rec"), display);
}

std::optional<BacklightRecord> BacklightRecordFile::leftBehind(std::int64_t* liveWriter) {
    if (liveWriter) *liveWriter = 0;
    const std::string path = Utf8Path(file_);
    std::string bytes;
    if (const auto problem = ReadOwnFile(file_, bytes)) {
        if (!problem->empty()) qCWarning(lcBacklightRecord, "ignoring the backlight record %s: %s", path.c_str(), problem->c_str());
        return std::nullopt;
    }
    std::string why;
    auto record = DecodeBacklightRecord(bytes, &why);
    if (!record) {
        qCWarning(lcBacklightRecord, "ignoring the backlight record %s: %s", path.c_str(), why.c_str());
        return std::nullopt;
    }
    if (record->display != display_) {
        qCWarning(lcBacklightRecord, "ignoring the backlight record %s: it belongs to display %s, not %s", path.c_str(),
                  record->display.c_str(), display_.c_str());
        return std::nullopt;
    }
    if (WriterRunning(record->pid, record->pidStart)) {
        if (liveWriter) *liveWriter = record->pid;
        qCWarning(lcBacklightRecord, "ignoring the backlight record %s: the copy that wrote it (pid %lld) is still running",
                  path.c_str(), static_cast<long long>(record->pid));
        return std::nullopt;
    }
    return record;
}

bool BacklightRecordFile::keep(const RecordedBacklight& backlight) {
    const auto same = std::find_if(kept_.begin(), kept_.end(),
                                   [&](const RecordedBacklight& b) { return b.writer == backlight.writer; });
    if (same != kept_.end())
        *same = backlight;
    else
        kept_.push_back(backlight);
    return writeKept();
}

bool BacklightRecordFile::forget(const std::string& writer) {
    std::erase_if(kept_, [&](const RecordedBacklight& b) { return b.writer == writer; });
    return writeKept();
}

void BacklightRecordFile::remove() {
    kept_.clear();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

bool BacklightRecordFile::writeKept() {
    if (kept_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return true;
    }
    BacklightRecord record{display_, ThisProcess(), 0, kept_};
    record.pidStart = ProcessStartTime(record.pid).value_or(0);
    const bool ok = ReplaceFile(file_, EncodeBacklightRecord(record));
    if (!ok && !writeWarned_)
        qCWarning(lcBacklightRecord, "cannot write the backlight record %s (%s); after a crash, run duskvane --reset",
                  Utf8Path(file_).c_str(), std::strerror(errno));
    writeWarned_ = writeWarned_ || !ok;
    return ok;
}

}  // namespace duskvane
