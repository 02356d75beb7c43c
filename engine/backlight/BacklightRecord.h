#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duskvane {

// What a running copy keeps on disk about the backlights it changed, beside the record
// of the start-up ramps (in the same private folder, one file per display as that
// one): so that a crash never leaves a backlight dim for good.
struct RecordedBacklight {
    std::string writer;                 // BacklightWriter::key(): which way, which backlight
    std::int64_t startup = 0;           // the value to give back
    std::int64_t max = 0;               // on the writer's scale 0..max
    std::vector<std::int64_t> recent;   // values the program may have left on it (at most 3)
    friend bool operator==(const RecordedBacklight&, const RecordedBacklight&) = default;
};

struct BacklightRecord {
    std::string display;          // the display's canonical id (":0.0"), as the ramp record's
    std::int64_t pid = 0;         // the writer
    std::uint64_t pidStart = 0;   // the writer's start time, so a reused pid is not taken for it
    std::vector<RecordedBacklight> backlights;
    friend bool operator==(const BacklightRecord&, const BacklightRecord&) = default;
};

// Text, one item a line, a checksum line last; names are %-escaped so that every field
// is one word.
std::string EncodeBacklightRecord(const BacklightRecord& record);
// nullopt for anything that is not a whole, undamaged record; `why` then says what.
std::optional<BacklightRecord> DecodeBacklightRecord(std::string_view text, std::string* why = nullptr);

// One display's backlight record file ("backlight-<display>.rec"), replaced whole by
// this process on each change. Problems are logged once each and never stop the program.
class BacklightRecordFile {
public:
    BacklightRecordFile(std::filesystem::path file, std::string display);
    // The record for `display` in the private runtime folder; nullptr (after one warning)
    // when there is no usable folder.
    static std::unique_ptr<BacklightRecordFile> ForDisplay(const std::string& display);

    // The record of a run that did not end: of this display, undamaged, its writer gone.
    // nullopt when there is none; a file that fails one of these tests is ignored with
    // one warning. `liveWriter` receives the pid of a writer that still runs (else 0).
    std::optional<BacklightRecord> leftBehind(std::int64_t* liveWriter = nullptr);

    // Keeps `backlight` (replacing the entry of the same writer) and writes the file.
    bool keep(const RecordedBacklight& backlight);
    // Drops the entry of `writer`; the file goes with the last entry.
    bool forget(const std::string& writer);
    void remove();

    const std::filesystem::path& file() const { return file_; }
    const std::vector<RecordedBacklight>& kept() const { return kept_; }

private:
    bool writeKept();

    std::filesystem::path file_;
    std::string display_;
    std::vector<RecordedBacklight> kept_;
    bool writeWarned_ = false;
};

}  // namespace duskvane
