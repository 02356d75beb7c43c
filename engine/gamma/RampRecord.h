#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GammaRamp.h"

namespace duskvane {

// What a running copy keeps on disk about the ramps it changed, so that a crash never
// leaves a screen dim for good: per output, the ramp it held before the program first
// wrote it, and the ramps the program wrote last (the current one and the one before, so
// a crash between writing the record and writing the screen is covered too).
struct RecordedOutput {
    std::uint64_t key = 0;              // the backend's output key (RandR: the CRTC id)
    ChannelRamps startup;               // what the output held before
    std::vector<ChannelRamps> recent;   // what the program may have left on it (at most 2)
    friend bool operator==(const RecordedOutput&, const RecordedOutput&) = default;
};

struct RampRecord {
    std::string display;          // the display's canonical id (":0.0")
    std::int64_t pid = 0;         // the writer
    std::uint64_t pidStart = 0;   // the writer's start time, so a reused pid is not taken for it
    std::vector<RecordedOutput> outputs;
    friend bool operator==(const RampRecord&, const RampRecord&) = default;
};

// The file's bytes: magic "DVRAMPS\n", format version, the fields above in little-endian
// order, and a CRC-32 of everything before it.
std::string EncodeRampRecord(const RampRecord& record);
// nullopt for anything that is not a whole, undamaged record; `why` then says what.
std::optional<RampRecord> DecodeRampRecord(std::string_view bytes, std::string* why = nullptr);

// The start time of a process (clock ticks since boot, from /proc/<pid>/stat); nullopt
// when it is not running (a zombie counts as ended).
std::optional<std::uint64_t> ProcessStartTime(std::int64_t pid);
// Whether the process that wrote a record is still the one running under its pid.
bool WriterRunning(std::int64_t pid, std::uint64_t pidStart);

// The user's private folder for files of a running copy: $XDG_RUNTIME_DIR/duskvane, or
// when that is unset /tmp/duskvane-<uid>, and when someone else holds that name a
// folder under the user's cache folder ($XDG_CACHE_HOME or ~/.cache, duskvane/runtime).
// Created with mode 0700. One that others could enter is closed and emptied first: what
// they may have planted in it is never used. Refused (nullopt, `why` says why) when it
// is not a folder of this user's.
std::optional<std::filesystem::path> PrivateRuntimeFolder(std::string* why = nullptr);

// Reads a file of the private folder: never following a link, never blocking, and only
// when it is a plain file of this user's. nullopt when read; otherwise why not (empty
// when there is no such file).
inline constexpr long long kMaxOwnFileSize = 64LL << 20;
std::optional<std::string> ReadOwnFile(const std::filesystem::path& file, std::string& bytes);

// A display id as a file name part: ":0.0" -> "_0.0".
std::string DisplayFileTag(const std::string& display);

// One display's record file, written atomically (temporary file, then rename) by this
// process. Problems are logged once each and never stop the program.
class RampRecordFile {
public:
    RampRecordFile(std::filesystem::path file, std::string display);
    // The record for `display` in the private runtime folder; nullptr (after one warning)
    // when there is no usable folder.
    static std::unique_ptr<RampRecordFile> ForDisplay(const std::string& display);

    // The record of a run that did not end: of this display, undamaged, its writer gone.
    // nullopt when there is none; a file that is there but fails one of these tests is
    // ignored with one warning.
    // `liveWriter`, when given, receives the pid of a writer that still runs (else 0).
    std::optional<RampRecord> leftBehind(std::int64_t* liveWriter = nullptr);
    // Replaces the file with this process's record of `outputs`; an empty list removes it.
    bool write(const std::vector<RecordedOutput>& outputs);
    void remove();

    const std::filesystem::path& file() const { return file_; }
    const std::string& display() const { return display_; }

private:
    std::filesystem::path file_;
    std::string display_;
    bool writeWarned_ = false;
};

}  // namespace duskvane
