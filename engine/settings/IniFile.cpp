#include "IniFile.h"

#include "engine/Errors.h"
#include "FileText.h"
#include "ReplacementFile.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSettings, "duskvane.settings")

namespace duskvane {

namespace fs = std::filesystem;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII folding only: the file is bytes in whatever code page wrote it, and we
// must not guess at letters above 0x7F.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The newline cannot live inside a one-line value; anything after it would turn
// into lines of its own (even a section header) on the next read.
std::string OneLine(const std::string& value) {
    const auto cut = value.find_first_of("\r\n");
    return cut == std::string::npos ? value : value.substr(0, cut);
}

std::string AbsoluteText(const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return (ec ? path : full).string();
}

bool WritableForUs(const fs::path& file, fs::perms perms) {
#ifdef _WIN32
    // The read-only attribute is all there is to ask about here.
    (void)file;
    return (perms & fs::perms::owner_write) != fs::perms::none;
#else
    (void)perms;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

#ifndef _WIN32
// A folder takes a new file when we may add entries to it.
bool FolderTakesNewFiles(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t at, std::string& why) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? ErrnoText(errno) : "nothing written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string& out, std::string& why) {
    out.clear();
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ErrnoText(errno);
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// Rewrites the file through its own descriptor, for when it cannot be replaced (the
// folder takes no new file, or the file has other names). The bytes past the old end
// go in first: a full disk or a size limit then stops us before any old byte has been
// touched. If overwriting the old bytes fails all the same, they are written back.
bool UpdateInPlace(const fs::path& target, const std::string& text, std::string& why) {
    FileDescriptor fd(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        why = ErrnoText(errno);
        return false;
    }
    std::string old;
    if (!ReadAll(fd.get(), old, why)) return false;
    const std::size_t common = std::min(old.size(), text.size());
    const auto putBack = [&] {
        std::string ignored;
        if (!WriteAllAt(fd.get(), old.data(), old.size(), 0, ignored) ||
            ::ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0 || ::fsync(fd.get()) != 0)
            qCWarning(lcSettings, "could not put the old text of %s back", target.string().c_str());
    };

    if (text.size() > old.size() &&
        !WriteAllAt(fd.get(), text.data() + old.size(), text.size() - old.size(), static_cast<off_t>(old.size()),
                    why)) {
        if (::ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0)
            qCWarning(lcSettings, "could not cut %s back to its old length", target.string().c_str());
        return false;
    }
    if (!WriteAllAt(fd.get(), text.data(), common, 0, why)) {
        putBack();
        return false;
    }
    if (text.size() < old.size() && ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) {
        why = ErrnoText(errno);
        putBack();
        return false;
    }
    if (::fsync(fd.get()) != 0) {
        why = ErrnoText(errno);
        return false;
    }
    if (::close(fd.release()) != 0) {
        why = ErrnoText(errno);
        return false;
    }
    return true;
}
#endif

}  // namespace

// One line seen through the INI rules. Comments and anything unrecognised are
// kOther: kept as they are and never matched.
struct IniFile::Line {
    enum Kind { kOther, kSection, kKey };
    Kind kind = kOther;
    std::string_view name;   // section or key name, blanks trimmed
    std::string_view value;  // key lines only, blanks trimmed

    static Line parse(std::string_view text) {
        Line line;
        const std::string_view body = Trim(text);
        if (body.empty() || body.front() == ';' || body.front() == '#') return line;
        if (body.front() == '[') {
            const auto close = body.find(']');
            if (close != std::string_view::npos) {
                line.kind = kSection;
                line.name = Trim(body.substr(1, close - 1));
                return line;
            }
        }
        const auto eq = body.find('=');
        if (eq == std::string_view::npos) return line;
        line.kind = kKey;
        line.name = Trim(body.substr(0, eq));
        line.value = Trim(body.substr(eq + 1));
        return line;
    }
};

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

void IniFile::load() {
    if (loaded_) return;
    loaded_ = true;
    lines_.clear();
    ends_.clear();

    std::error_code ec;
    const auto status = fs::status(path_, ec);
    if (!fs::exists(status)) return;
    // A folder, a pipe or a device in the file's place reads as an empty file; a
    // pipe would otherwise hold us up until someone writes to it.
    if (!fs::is_regular_file(status)) return;

    const std::optional<std::string> read = ReadFileText(path_);
    if (!read) {
        qCWarning(lcSettings, "could not read %s; using the defaults", AbsoluteText(path_).c_str());
        readFailed_ = true;
        return;
    }
    const std::string& text = *read;

    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string::npos) {
            std::string last = text.substr(start);
            // A lone CR at the very end is a line end that lost its LF, not part of a value.
            const bool cr = !last.empty() && last.back() == '\r';
            if (cr) last.pop_back();
            lines_.push_back(std::move(last));
            ends_.emplace_back(cr ? "\r" : "");
            break;
        }
        const bool crlf = lf > start && text[lf - 1] == '\r';
        lines_.push_back(text.substr(start, lf - start - (crlf ? 1 : 0)));
        ends_.emplace_back(crlf ? "\r\n" : "\n");
        start = lf + 1;
    }
}

IniFile::Place IniFile::find(const std::string& section, const std::string& key) {
    load();
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    Place place;
    bool inside = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line line = Line::parse(lines_[i]);
        if (line.kind == Line::kSection) {
            // Only the first section of a name counts: stop at the next header once in it.
            if (inside) break;
            if (SameName(line.name, wantSection)) {
                inside = true;
                place.sectionFound = true;
                place.insertAt = i + 1;
            }
        } else if (inside && line.kind == Line::kKey) {
            if (SameName(line.name, wantKey)) {
                place.key = i;
                return place;
            }
            place.insertAt = i + 1;
        }
    }
    return place;
}

std::optional<std::string> IniFile::rawValue(const std::string& section, const std::string& key) {
    const Place place = find(section, key);
    if (!place.key) return std::nullopt;
    return std::string(Line::parse(lines_[*place.key]).value);
}

std::int32_t IniFile::readInteger(const std::string& section, const std::string& key, std::int32_t def) {
    const auto value = rawValue(section, key);
    if (!value) return def;
    return ParseIniInteger(*value).value_or(def);
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool def) {
    const auto value = rawValue(section, key);
    if (!value) return def;
    return ParseIniInteger(*value).value_or(0) != 0;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& def) {
    auto value = rawValue(section, key);
    if (!value) return def;
    if (value->size() > kMaxTextLength) value->resize(kMaxTextLength);
    return *value;
}

bool IniFile::sectionExists(const std::string& section) { return find(section, std::string()).sectionFound; }

bool IniFile::valueExists(const std::string& section, const std::string& key) {
    return find(section, key).key.has_value();
}

std::vector<std::string> IniFile::keys(const std::string& section) {
    load();
    const std::string_view wantSection = Trim(section);
    std::vector<std::string> names;
    bool inside = false;
    for (const auto& text : lines_) {
        const Line line = Line::parse(text);
        if (line.kind == Line::kSection) {
            if (inside) break;
            inside = SameName(line.name, wantSection);
        } else if (inside && line.kind == Line::kKey && !line.name.empty()) {
            const bool seen = std::any_of(names.begin(), names.end(),
                                          [&](const std::string& name) { return SameName(name, line.name); });
            if (!seen) names.emplace_back(line.name);
        }
    }
    return names;
}

void IniFile::writeInteger(const std::string& section, const std::string& key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    const Place place = find(section, key);
    std::string line = std::string(Trim(key)) + "=" + OneLine(value);
    dirty_ = true;
    if (place.key) {
        // Rewritten where it stands, keeping that line's own line end.
        lines_[*place.key] = std::move(line);
        return;
    }
    if (place.sectionFound) {
        // A new key goes right after the section's last key (or its header), so
        // blank lines and comments that close the section stay with what follows.
        insertLine(place.insertAt, std::move(line));
        return;
    }
    // No blank line before a new section: a file written from scratch then reads as
    // a plain run of sections, like the one the program has always written.
    insertLine(lines_.size(), "[" + std::string(Trim(section)) + "]");
    insertLine(lines_.size(), std::move(line));
}

void IniFile::insertLine(std::size_t at, std::string text) {
    // A last line without its line end gets one, or the new line would run into it.
    if (at > 0 && (ends_[at - 1].empty() || ends_[at - 1].back() != '\n')) ends_[at - 1] = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(text));
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(at), "\r\n");
}

void IniFile::updateFile() {
    if (!dirty_) return;
    load();

    const auto fail = [this](const std::string& why) {
        const std::string full = AbsoluteText(path_);
        qCWarning(lcSettings, "unable to write %s: %s", full.c_str(), why.c_str());
        throw EIniFileException(full);
    };

    // Replacing a file we could not read would throw away whatever it held.
    if (readFailed_) fail("the existing file could not be read");

    // Through a link we update the file it points to and leave the link alone; a link
    // to a file not made yet gets that file, not a file in the link's place.
    fs::path target = path_;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }

    const auto status = fs::status(target, ec);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_regular_file(status)) fail("something other than a file is in its place");
    // A read-only settings file is the user's decision; replacing it through the
    // folder would go around it.
    if (exists && !WritableForUs(target, status.permissions())) fail("the file is read-only");

    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) text += lines_[i] + ends_[i];

    std::string why;
#ifdef _WIN32
    ReplacementFile replacement;
    if (!replacement.create(target, why) || !replacement.write(text, why) ||
        (exists && !replacement.copyPermissions(status.permissions(), why)) || !replacement.syncAndClose(why) ||
        !replacement.replace(target, why))
        fail(why);
#else
    struct stat old {};
    if (exists && ::stat(target.c_str(), &old) != 0) fail(ErrnoText(errno));
    // A file with other names keeps them all only when it is rewritten where it is;
    // a folder that takes no new file leaves no other way.
    bool inPlace = exists && (old.st_nlink > 1 || !FolderTakesNewFiles(target.parent_path()));
    if (!inPlace) {
        ReplacementFile replacement;
        bool ownerRefused = false;
        const bool replaced = replacement.create(target, why) && replacement.write(text, why) &&
                              (!exists || (replacement.copyOwner(old, ownerRefused, why) &&
                                           replacement.copyPermissions(status.permissions(), why))) &&
                              replacement.syncAndClose(why) && replacement.replace(target, why);
        if (replaced) {
            SyncFolder(target.parent_path());
        } else if (ownerRefused) {
            // Replacing would make the file ours; the owner keeps it this way.
            inPlace = true;
        } else {
            fail(why);
        }
    }
    if (inPlace && !UpdateInPlace(target, text, why)) fail(why);
#endif
    dirty_ = false;
}

std::optional<std::int32_t> ParseIniInteger(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n) return std::nullopt;

    if (hex) {
        std::uint64_t value = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        // The digits are the 32-bit pattern; a sign in front negates that number.
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }

    std::int64_t value = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace duskvane
