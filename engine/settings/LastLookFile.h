#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duskvane {

// The minute of the schedule's last look at the clock (Clock::localMinute), kept so that
// a start catches up only the down and up minutes that passed after the previous run
// stopped looking, not ones that run had already acted on.
//
// The minute is only true of the level it was saved with: a run that crashed saved no
// level, so its looks must not count. So the record is written with the settings, at the
// end of a run whose save succeeded, and it names the settings file and a digest of the
// text that save left there. A start takes it only while the settings file still holds
// that very text; after a crash, a hand edit, or a save by a program that keeps no record
// it is not taken, and the start looks back over the whole past day as it always has.
//
// A run that ends during a fade keeps the minute before the one that began it, so that
// the next start takes that fade up again (BrightnessEngine::KeepLastLook).
//
// One record per settings file, not per display: copies on two displays share one file,
// and whichever saves last leaves both its level and its last look.
//
// The file: "duskvane last look 1", then "settings=<path>", "digest=<16 hex digits>" and
// "minute=<decimal>", each line ending in "\n". Anything else is damaged.
struct LastLook {
    std::string settingsFile;     // the settings file's path, UTF-8
    std::uint64_t digest = 0;     // SettingsDigest of its text
    std::int64_t minute = 0;      // the last look, in local minutes
    friend bool operator==(const LastLook&, const LastLook&) = default;
};

std::string EncodeLastLook(const LastLook& record);
// nullopt for anything but a whole record; `why` then says what is wrong.
std::optional<LastLook> DecodeLastLook(std::string_view bytes, std::string* why = nullptr);

// FNV-1a (64 bits) of a settings file's text: which save a record goes with.
std::uint64_t SettingsDigest(std::string_view text);

class LastLookFile {
public:
    // `file`: where the record lives; `settingsFile`: the settings it goes with.
    LastLookFile(std::filesystem::path file, std::filesystem::path settingsFile);

    // The record's path for `settingsFile` in `stateFolder` (ProgramStateFolder): named
    // after a hash of the settings file's absolute path. Empty when `stateFolder` is.
    static std::filesystem::path PathFor(const std::filesystem::path& stateFolder,
                                         const std::filesystem::path& settingsFile);

    // The last look of the run that saved the settings file's current text; nullopt when
    // there is none (no record yet, or one of another text). A record that cannot be read
    // or is damaged counts as none, after one warning.
    std::optional<std::int64_t> read() const;
    // Keeps `minute` with the settings file's current text (call it right after a save).
    // Made atomically; the folder is made private to this user when missing. False after
    // a warning (only the first) when it cannot be written.
    bool write(std::int64_t minute);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::filesystem::path settingsFile_;
    bool writeWarned_ = false;
};

}  // namespace duskvane
