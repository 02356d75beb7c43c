// Reading a file's bytes for the settings and the records: every byte as it is on disk
// (line ends, a NUL, sizes around the read buffer's), and nothing but a failure with the
// system's reason when the file is missing, a folder or not this user's to read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "TempDir.h"
#include "Unprivileged.h"
#include "engine/settings/FileText.h"

namespace duskvane::testing {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    ASSERT_EQ(std::fclose(out), 0);
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

TEST(FileText, GivesEveryByteAsItIsOnDisk) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"line ends of both kinds and a lone CR at the end", "[A]\r\nB=1\nC=2\r"},
        {"a NUL inside", std::string("a\0b", 3)},
        // The reader takes 4096 bytes at a time: a file of exactly two reads, one byte
        // short of it and one past it.
        {"8191 bytes", Pattern(8191)},
        {"8192 bytes", Pattern(8192)},
        {"8193 bytes", Pattern(8193)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "file";
        WriteBytes(file, c.bytes);
        const auto read = ReadFileText(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.bytes);
    }
}

TEST(FileText, AFileThatCannotBeReadGivesNothingAndTheReason) {
    TempDir dir;
    int error = 0;
    EXPECT_FALSE(ReadFileText(dir.path() / "missing", &error));
    EXPECT_EQ(error, ENOENT);

    error = 0;
    EXPECT_FALSE(ReadFileText(dir.path(), &error));
    EXPECT_EQ(error, EISDIR);

    const fs::path secret = dir.path() / "secret";
    WriteBytes(secret, "Brightness=64\r\n");
    // Root reads any file: as root the check runs as another user, on a file only root
    // may read; as anyone else, on a file its owner may not read.
    ASSERT_EQ(::chmod(secret.c_str(), RunningAsRoot() ? 0600 : 0000), 0);
    HandToUnprivilegedUser(dir.path());
    EXPECT_TRUE(RunAsUnprivilegedUser([&] {
        int refused = 0;
        EXPECT_FALSE(ReadFileText(secret, &refused));
        EXPECT_EQ(refused, EACCES);
    }));
}

}  // namespace
}  // namespace duskvane::testing
