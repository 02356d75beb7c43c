#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace duskvane {

// Not strerror: MSVC flags it as unsafe, and this reads the same on every platform.
std::string ErrnoText(int err);

// The temporary file that will replace a file of ours. Removed again unless it has been
// renamed into place, so a failure anywhere leaves no stray file behind.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Creates a file no one else has beside `target`: exclusive creation under a random
    // name, so an old leftover or another instance's temporary file is never reused.
    bool create(const std::filesystem::path& target, std::string& why);
    bool write(std::string_view text, std::string& why);
    // The new file takes over the old one's permissions, so replacing it does not
    // quietly open a private file to others (or lock its owner out).
    bool copyPermissions(std::filesystem::perms perms, std::string& why);
#ifndef _WIN32
    // The new file takes over the old one's owner and group too: root saving a user's
    // file must leave it the user's. False with `refused` set when this user may not
    // give the file away; the caller then updates the old file in place instead.
    bool copyOwner(const struct stat& old, bool& refused, std::string& why);
#endif
    // Flushed to the disk before the rename: otherwise a crash right after it could
    // leave an empty file where the old one was.
    bool syncAndClose(std::string& why);
    bool replace(const std::filesystem::path& target, std::string& why);

private:
    void closeQuietly();

    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

#ifndef _WIN32
// Makes a rename into `folder` durable. The new file is already in place by then, so a
// failure here is only worth a note, not an error for the user.
void SyncFolder(const std::filesystem::path& folder);
#endif

// Replaces `target` with `bytes` in one step (temporary file, flush, rename), readable
// and writable by this user only. False with `why` when it could not; the old file, if
// any, is then as it was.
bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes, std::string& why);

}  // namespace duskvane
