#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duskvane {

// An INI settings file with the profile-function rules the program's file relies on:
// - section and key names match without regard to letter case; the first of
//   duplicate sections or keys counts;
// - reading never fails: a missing file, section, key or unreadable value gives
//   the default;
// - writing updates in place: an existing key is rewritten where it stands, a missing
//   key goes at the end of its section, a missing section at the end of the file,
//   and every other line stays byte for byte; new lines end in CRLF;
// - nothing is read from disk until a value is asked for, and writes reach the disk
//   in updateFile(), all at once: the new text goes to a temporary file in the same
//   folder which then replaces the old file (keeping its owner, group and mode), so
//   the file is never left half-written. A file that cannot be replaced that way (the
//   folder takes no new file, the file has several hard links, or its owner cannot be
//   kept) is rewritten in place, growing first, so a failure leaves the old text whole.
class IniFile {
public:
    static constexpr std::size_t kMaxTextLength = 2047;

    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& fileName() const { return path_; }

    // Integer: optional blanks, optional sign, decimal digits, or hexadecimal after
    // "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern. Anything else, an empty
    // value, trailing characters or a decimal outside 32 bits gives `def`.
    std::int32_t readInteger(const std::string& section, const std::string& key, std::int32_t def);
    // Read as an integer with 0 as the default for unreadable values; non-zero is true.
    bool readBool(const std::string& section, const std::string& key, bool def);
    // As stored, blanks around it dropped, cut at kMaxTextLength characters; a present
    // empty value is "".
    std::string readString(const std::string& section, const std::string& key, const std::string& def);
    // Whether the file has the section, or the key in the first section of that name
    // (with any value, an empty one too).
    bool sectionExists(const std::string& section);
    bool valueExists(const std::string& section, const std::string& key);
    // The key names of the first section of that name, in file order, each once (the
    // first of duplicates counts, as for reading).
    std::vector<std::string> keys(const std::string& section);

    void writeInteger(const std::string& section, const std::string& key, std::int32_t value);
    void writeBool(const std::string& section, const std::string& key, bool value);
    void writeString(const std::string& section, const std::string& key, const std::string& value);

    // Writes pending changes to disk. Throws EIniFileException ("Unable to write to
    // <full path>") when the write is refused (a read-only file, a new file in a folder
    // that takes none); the old file then keeps its text.
    void updateFile();

private:
    struct Line;
    // Where a key stands, or where it would go: the first section of the name counts.
    struct Place {
        std::optional<std::size_t> key;  // index of the key's line
        bool sectionFound = false;
        std::size_t insertAt = 0;  // after the section's last key, or its header
    };
    void load();
    Place find(const std::string& section, const std::string& key);
    std::optional<std::string> rawValue(const std::string& section, const std::string& key);
    void insertLine(std::size_t at, std::string text);

    std::filesystem::path path_;
    bool loaded_ = false;
    bool readFailed_ = false;  // the file is there but could not be read
    bool dirty_ = false;
    std::vector<std::string> lines_;  // each line as in the file, without its line end
    std::vector<std::string> ends_;   // each line's own end: "\r\n" or "\n"; the last may have "\r" or ""
};

// Parses an integer in the settings file's value form; nullopt when unreadable.
std::optional<std::int32_t> ParseIniInteger(const std::string& text);

}  // namespace duskvane
