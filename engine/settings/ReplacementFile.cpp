#include "ReplacementFile.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace duskvane {

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::generic_category().message(err); }

ReplacementFile::~ReplacementFile() {
    closeQuietly();
    if (!path_.empty() && !committed_) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
}

bool ReplacementFile::create(const fs::path& target, std::string& why) {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string suffix = ".";
        for (std::uint32_t bits = random(), n = 0; n < 8; ++n, bits >>= 4) suffix += kHex[bits & 0xF];
        fs::path candidate = target;
        candidate += suffix + ".tmp";
#ifdef _WIN32
        const int err = _wsopen_s(&fd_, candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW,
                                  _S_IREAD | _S_IWRITE);
        if (err == 0) {
            path_ = std::move(candidate);
            return true;
        }
        fd_ = -1;
        if (err != EEXIST) {
            why = ErrnoText(err);
            return false;
        }
#else
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            path_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            why = ErrnoText(errno);
            return false;
        }
#endif
    }
    why = "no unused temporary file name";
    return false;
}

bool ReplacementFile::write(std::string_view text, std::string& why) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 1u << 20);
#ifdef _WIN32
        const int n = _write(fd_, text.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd_, text.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) {
            why = n < 0 ? ErrnoText(errno) : "nothing written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReplacementFile::copyPermissions(fs::perms perms, std::string& why) {
#ifdef _WIN32
    std::error_code ec;
    fs::permissions(path_, perms, ec);
    if (ec) why = ec.message();
    return !ec;
#else
    if (::fchmod(fd_, static_cast<mode_t>(perms) & 07777) == 0) return true;
    why = ErrnoText(errno);
    return false;
#endif
}

#ifndef _WIN32
bool ReplacementFile::copyOwner(const struct stat& old, bool& refused, std::string& why) {
    refused = false;
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) {
        why = ErrnoText(errno);
        return false;
    }
    if (mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) return true;
    const uid_t uid = mine.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid;
    const gid_t gid = mine.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid;
    if (::fchown(fd_, uid, gid) == 0) return true;
    refused = errno == EPERM;
    why = ErrnoText(errno);
    return false;
}
#endif

bool ReplacementFile::syncAndClose(std::string& why) {
#ifdef _WIN32
    const bool synced = _commit(fd_) == 0;
    const int syncErr = errno;
    const bool closed = _close(fd_) == 0;
#else
    const bool synced = ::fsync(fd_) == 0;
    const int syncErr = errno;
    const bool closed = ::close(fd_) == 0;
#endif
    const int closeErr = errno;
    fd_ = -1;
    if (!synced) why = ErrnoText(syncErr);
    else if (!closed) why = ErrnoText(closeErr);
    return synced && closed;
}

bool ReplacementFile::replace(const fs::path& target, std::string& why) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

void ReplacementFile::closeQuietly() {
    if (fd_ < 0) return;
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
}

#ifndef _WIN32
void SyncFolder(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        qCWarning(lcSettings, "could not flush folder %s: %s", dir.string().c_str(), ErrnoText(errno).c_str());
    if (fd >= 0) ::close(fd);
}
#endif

bool ReplaceFileWith(const fs::path& target, std::string_view bytes, std::string& why) {
    ReplacementFile replacement;
    const bool replaced = replacement.create(target, why) && replacement.write(bytes, why) &&
                          replacement.copyPermissions(fs::perms::owner_read | fs::perms::owner_write, why) &&
                          replacement.syncAndClose(why) && replacement.replace(target, why);
#ifndef _WIN32
    if (replaced) SyncFolder(target.parent_path());
#endif
    return replaced;
}

}  // namespace duskvane
