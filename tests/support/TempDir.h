#pragma once
// Test helpers for files: a fresh temporary directory per test, whole-file reads and writes, and
// byte comparisons that print a hex diff on failure.

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace varnholt::test {

using ByteVector = std::vector<std::uint8_t>;

// A fresh directory under the system's temporary folder, removed with everything in it.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Path of `name` inside the directory, as a string.
    std::string File(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

// GoogleTest fixture owning a TTempDir.
class TempDirTest : public ::testing::Test {
protected:
    TTempDir m_dir;
    std::string File(std::string_view name) const { return m_dir.File(name); }
};

ByteVector ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const ByteVector& bytes);
ByteVector BytesOf(std::string_view text);
// The temporary files of file replacements that stand beside `path` (in its folder).
int TemporaryFilesBeside(const std::string& path);
// True when a temporary file of a file replacement for `path` stands beside it.
bool TemporaryFileBeside(const std::string& path);
ByteVector Concat(std::initializer_list<ByteVector> parts);

// Success when equal; otherwise the first differing offset with a hex dump around it.
::testing::AssertionResult BytesEqual(const ByteVector& expected, const ByteVector& actual);

} // namespace varnholt::test
