#include "RampRecord.h"

#include "engine/settings/FileText.h"
#include "engine/settings/SettingsLocation.h"

#include <QtCore/QLoggingCategory>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "RampRecord_win.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcRecord, "duskvane.record")

namespace duskvane {

namespace {

constexpr char kMagic[8] = {'D', 'V', 'R', 'A', 'M', 'P', 'S', '\n'};
constexpr std::uint32_t kVersion = 1;
// Bounds that no real display comes near; a record past them is damaged.
constexpr std::uint32_t kMaxDisplay = 4096, kMaxOutputs = 1024, kMaxRampSize = 65536, kMaxRecent = 2;

std::uint32_t Crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

class Writer {
public:
    template <typename T>
    void put(T value) {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
    }
    void ramp(const ChannelRamps& r) {
        for (const auto* channel : {&r.red, &r.green, &r.blue})
            for (const auto v : *channel) put<std::uint16_t>(v);
    }
    std::string out;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <typename T>
    bool get(T& value) {
        if (in_.size() - pos_ < sizeof(T)) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= std::uint64_t(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
        pos_ += sizeof(T);
        value = static_cast<T>(v);
        return true;
    }
    bool bytes(std::size_t n, std::string& out) {
        if (in_.size() - pos_ < n) return false;
        out.assign(in_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    bool ramp(std::size_t size, ChannelRamps& r) {
        if ((in_.size() - pos_) / 6 < size) return false;
        for (auto* channel : {&r.red, &r.green, &r.blue}) {
            channel->resize(size);
            for (auto& v : *channel) get(v);
        }
        return true;
    }
    bool atEnd() const { return pos_ == in_.size(); }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

// A path in UTF-8 for the log (on Windows a path is a wide string).
std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::string EncodeRampRecord(const RampRecord& record) {
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.put<std::uint32_t>(kVersion);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(record.display.size()));
    w.out += record.display;
    w.put<std::int64_t>(record.pid);
    w.put<std::uint64_t>(record.pidStart);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(record.outputs.size()));
    for (const auto& output : record.outputs) {
        w.put<std::uint64_t>(output.key);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(output.startup.size()));
        w.ramp(output.startup);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(output.recent.size()));
        for (const auto& ramp : output.recent) w.ramp(ramp);
    }
    w.put<std::uint32_t>(Crc32(w.out));
    return std::move(w.out);
}

std::optional<RampRecord> DecodeRampRecord(std::string_view bytes, std::string* why) {
    auto fail = [why](const char* reason) -> std::optional<RampRecord> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (bytes.size() < sizeof kMagic + 8 || bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
        return fail("not a ramp record");
    const std::string_view body = bytes.substr(0, bytes.size() - 4);
    std::uint32_t crc = 0;
    Reader tail(bytes.substr(bytes.size() - 4));
    tail.get(crc);
    if (crc != Crc32(body)) return fail("its checksum does not match (damaged or cut short)");

    Reader r(body.substr(sizeof kMagic));
    RampRecord record;
    std::uint32_t version = 0, displayLength = 0, count = 0;
    if (!r.get(version) || version != kVersion) return fail("it has an unknown format version");
    if (!r.get(displayLength) || displayLength > kMaxDisplay || !r.bytes(displayLength, record.display) ||
        !r.get(record.pid) || !r.get(record.pidStart) || !r.get(count) || count > kMaxOutputs)
        return fail("its header is damaged");
    for (std::uint32_t i = 0; i < count; ++i) {
        RecordedOutput output;
        std::uint32_t size = 0, recent = 0;
        if (!r.get(output.key) || !r.get(size) || size == 0 || size > kMaxRampSize || !r.ramp(size, output.startup) ||
            !r.get(recent) || recent > kMaxRecent)
            return fail("an output's entry is damaged");
        output.recent.resize(recent);
        for (auto& ramp : output.recent)
            if (!r.ramp(size, ramp)) return fail("an output's entry is damaged");
        record.outputs.push_back(std::move(output));
    }
    if (!r.atEnd()) return fail("it has bytes after its last entry");
    return record;
}

std::optional<std::uint64_t> ProcessStartTime(std::int64_t pid) {
#ifdef __linux__
    if (pid <= 0) return std::nullopt;
    const std::optional<std::string> stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // "pid (name) state ppid ..." where the name may hold spaces and parentheses.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // The fields after the name, separated by spaces: the state is field 3, the start
    // time field 22.
    std::vector<std::string_view> fields;
    const std::string_view rest = std::string_view(*stat).substr(close + 1);
    for (std::size_t at = 0; at < rest.size() && fields.size() < 20;) {
        const auto begin = rest.find_first_not_of(" \n", at);
        if (begin == std::string_view::npos) break;
        const auto end = std::min(rest.find_first_of(" \n", begin), rest.size());
        fields.push_back(rest.substr(begin, end - begin));
        at = end;
    }
    if (fields.empty() || fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
    if (fields.size() < 20) return std::nullopt;
    std::uint64_t start = 0;
    const auto [end, problem] = std::from_chars(fields[19].data(), fields[19].data() + fields[19].size(), start);
    if (problem != std::errc() || end != fields[19].data() + fields[19].size()) return std::nullopt;
    return start;
#elif !defined(_WIN32)
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return std::nullopt;
    return 0;
#else
    return WindowsProcessStartTime(pid);
#endif
}

bool WriterRunning(std::int64_t pid, std::uint64_t pidStart) {
    const auto start = ProcessStartTime(pid);
    return start && *start == pidStart;
}

std::string DisplayFileTag(const std::string& display) {
    std::string tag;
    for (const char ch : display) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '.' || ch == '-';
        tag += plain ? ch : '_';
    }
    if (tag.empty()) return "none";
    // A socket path can be far longer than a local socket's name may be (108 bytes with
    // the folder): a long name keeps its end and gets a hash of the whole for the rest.
    constexpr std::size_t kLongest = 40;
    if (tag.size() <= kLongest) return tag;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const char ch : display) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex + std::string("-") + tag.substr(tag.size() - (kLongest - 17));
}

std::optional<std::string> ReadOwnFile(const std::filesystem::path& file, std::string& bytes) {
    bytes.clear();
#ifndef _WIN32
    // No link is followed and nothing blocks (a FIFO planted at the name would).
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::string();
        return errno == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(errno));
    }
    struct stat st = {};
    std::optional<std::string> problem;
    if (::fstat(fd, &st) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "it is not a plain file";
    else if (st.st_uid != ::geteuid())
        problem = "it belongs to another user";
    else if (st.st_size > kMaxOwnFileSize)
        problem = "it is far too large";
    char buffer[65536];
    while (!problem) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) problem = std::strerror(errno);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > static_cast<std::size_t>(kMaxOwnFileSize)) problem = "it is far too large";
    }
    ::close(fd);
    return problem;
#else
    std::optional<std::string> text = ReadFileText(file);
    if (!text) return std::string();
    bytes = std::move(*text);
    return std::nullopt;
#endif
}

#ifndef _WIN32
namespace {

// Everything in a folder that others could enter was possibly planted by them: a record
// of someone else's ramps, a lock held by a squatter, a socket answering in our name, a
// FIFO that blocks whoever opens it. Nothing there is worth keeping.
void EmptyFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    for (const auto& entry : entries) {
        std::error_code removeError;
        // remove_all removes a link itself, never what it points to.
        std::filesystem::remove_all(entry, removeError);
        if (removeError) qCWarning(lcRecord, "cannot remove %s: %s", entry.c_str(), removeError.message().c_str());
    }
}

// Creates `folder` (mode 0700) or checks the one there: a real folder of this user's,
// closed to others; one that was open is closed and emptied. The reason it is unusable.
std::optional<std::string> MakePrivate(const std::filesystem::path& folder, uid_t uid) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + folder.string() + ": " + std::strerror(errno);
    struct stat st = {};
    // lstat: a symbolic link planted in /tmp is never followed.
    if (::lstat(folder.c_str(), &st) != 0) return "cannot examine " + folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder.string() + " is not a folder";
    if (st.st_uid != uid) return folder.string() + " belongs to another user";
    if ((st.st_mode & 077) != 0) {
        if (::chmod(folder.c_str(), 0700) != 0) return folder.string() + " is open to other users and cannot be closed";
        qCWarning(lcRecord, "%s was open to other users; closed it and removed what was in it", folder.c_str());
        EmptyFolder(folder);
    }
    return std::nullopt;
}

// $XDG_CACHE_HOME/duskvane/runtime, or ~/.cache/duskvane/runtime; empty without a home.
std::filesystem::path CacheRuntimeFolder() {
    const SettingsEnvironment env = SettingsEnvironmentOfThisProcess();
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::filesystem::path base;
    if (cache && cache[0] == '/')
        base = cache;
    else if (!env.home.empty() && env.home[0] == '/')
        base = std::filesystem::path(env.home) / ".cache";
    else
        return {};
    return base / "duskvane" / "runtime";
}

}  // namespace
#endif

std::optional<std::filesystem::path> PrivateRuntimeFolder(std::string* why) {
#ifndef _WIN32
    auto fail = [why](std::string reason) -> std::optional<std::filesystem::path> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    const uid_t uid = ::geteuid();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "duskvane";
        if (const auto problem = MakePrivate(folder, uid)) return fail(*problem);
        return folder;
    }
    const std::filesystem::path shared = std::filesystem::path("/tmp") / ("duskvane-" + std::to_string(uid));
    const auto problem = MakePrivate(shared, uid);
    if (!problem) return shared;
    // Someone else took our name in /tmp: a folder in our own home serves instead.
    const std::filesystem::path fallback = CacheRuntimeFolder();
    if (fallback.empty()) return fail(*problem + ", and there is no home folder for another");
    CreatePrivateFolder(fallback.parent_path());
    if (const auto cacheProblem = MakePrivate(fallback, uid)) return fail(*problem + "; " + *cacheProblem);
    qCWarning(lcRecord, "%s; using %s instead", problem->c_str(), fallback.c_str());
    return fallback;
#else
    return WindowsRuntimeFolder(why);
#endif
}

RampRecordFile::RampRecordFile(std::filesystem::path file, std::string display)
    : file_(std::move(file)), display_(std::move(display)) {}

std::unique_ptr<RampRecordFile> RampRecordFile::ForDisplay(const std::string& display) {
    std::string why;
    const auto folder = PrivateRuntimeFolder(&why);
    if (!folder) {
        qCWarning(lcRecord, "no record of the start-up ramps will be kept (%s); after a crash, "
                            "run duskvane --reset to undim the screen",
                  why.c_str());
        return nullptr;
    }
    return std::make_unique<RampRecordFile>(*folder / ("ramps-" + DisplayFileTag(display) + ".rec"), display);
}

std::optional<RampRecord> RampRecordFile::leftBehind(std::int64_t* liveWriter) {
    if (liveWriter) *liveWriter = 0;
    const std::string pathText = Utf8Path(file_);
    const char* path = pathText.c_str();
    std::string bytes;
    if (const auto problem = ReadOwnFile(file_, bytes)) {
        if (!problem->empty()) qCWarning(lcRecord, "ignoring the ramp record %s: %s", path, problem->c_str());
        return std::nullopt;
    }
    std::string why;
    auto record = DecodeRampRecord(bytes, &why);
    if (!record) {
        qCWarning(lcRecord, "ignoring the ramp record %s: %s", path, why.c_str());
        return std::nullopt;
    }
    if (record->display != display_) {
        qCWarning(lcRecord, "ignoring the ramp record %s: it belongs to display %s, not %s", path,
                  record->display.c_str(), display_.c_str());
        return std::nullopt;
    }
    if (WriterRunning(record->pid, record->pidStart)) {
        if (liveWriter) *liveWriter = record->pid;
        qCWarning(lcRecord, "ignoring the ramp record %s: the copy that wrote it (pid %lld) is still running",
                  path, static_cast<long long>(record->pid));
        return std::nullopt;
    }
    return record;
}

bool RampRecordFile::write(const std::vector<RecordedOutput>& outputs) {
#ifndef _WIN32
    if (outputs.empty()) {
        remove();
        return true;
    }
    RampRecord record{display_, ::getpid(), 0, outputs};
    record.pidStart = ProcessStartTime(record.pid).value_or(0);
    const std::string bytes = EncodeRampRecord(record);
    const std::string temp = file_.string() + ".tmp";
    // The folder is private, so the temporary name cannot be taken by someone else; it
    // lives on a memory file system where a rename is atomic and no sync is needed.
    bool ok = false;
    // Whatever sits at the temporary name is not ours to open (a FIFO would block).
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ok = ::close(fd) == 0 && done == bytes.size() && ::rename(temp.c_str(), file_.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
    }
    if (!ok && !writeWarned_)
        qCWarning(lcRecord, "cannot write the ramp record %s (%s); after a crash, run duskvane --reset",
                  file_.c_str(), std::strerror(errno));
    writeWarned_ = writeWarned_ || !ok;
    return ok;
#else
    if (outputs.empty()) {
        remove();
        return true;
    }
    RampRecord record{display_, WindowsProcessId(), 0, outputs};
    record.pidStart = ProcessStartTime(record.pid).value_or(0);
    const bool ok = WindowsReplaceFile(file_, EncodeRampRecord(record));
    if (!ok && !writeWarned_)
        qCWarning(lcRecord, "cannot write the ramp record %s; after a crash, run duskvane --reset",
                  Utf8Path(file_).c_str());
    writeWarned_ = writeWarned_ || !ok;
    return ok;
#endif
}

void RampRecordFile::remove() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace duskvane
