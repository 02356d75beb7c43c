#include "SysfsBacklightWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace duskvane {

namespace {

// The brightness file opened for writing; -1 with errno set when refused.
int OpenForWriting(const BacklightDevice& device) {
    const std::string file = (device.folder / "brightness").string();
    return ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

std::optional<BacklightValue> SysfsBacklightWriter::read() {
    std::string why;
    if (auto value = ReadBacklightDevice(device_, &why)) return value;
    return failRead(why);
}

bool SysfsBacklightWriter::write(std::int64_t value) {
    const int fd = OpenForWriting(device_);
    if (fd < 0) return failWrite(std::strerror(errno));
    // One write(2) of the whole number: sysfs takes an attribute in a single call.
    const std::string text = std::to_string(value) + "\n";
    ssize_t written = 0;
    do written = ::write(fd, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    const int writeError = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        return failWrite(std::strerror(written < 0 ? writeError : EIO));
    return true;
}

bool SysfsBacklightWriter::writable() {
    const int fd = OpenForWriting(device_);
    if (fd < 0) return failWrite(std::strerror(errno));
    ::close(fd);
    return true;
}

}  // namespace duskvane
