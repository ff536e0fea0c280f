/*
 * Gives a test its own folder, moves whole files between disk and byte vectors, and words a failed
 * comparison as hex. The folder lives as long as its TTempDir object: the constructor makes it and
 * the destructor removes it, so files under paths from File do not outlive the object.
 */
#include "tests/support/TempDir.h"

#include "formats/FileReplacement.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace varnholt::test {

TTempDir::TTempDir()
{
    std::random_device rd;
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec)
        throw std::runtime_error("no temporary folder: " + ec.message());
    // A new name until one is free; any other failure (a folder that cannot be written) ends
    // the test instead of trying for ever.
    for (;;) {
        m_path = base / ("varnholt-test-" + std::to_string(rd()));
        // Returns false without an error when the folder exists already, which leads to another
        // draw; true means this object made the folder and may delete it.
        if (std::filesystem::create_directory(m_path, ec))
            break;
        if (ec)
            throw std::runtime_error("cannot create a folder in " + base.string() + ": " +
                                     ec.message());
    }
}

TTempDir::~TTempDir()
{
    // The error code keeps remove_all from throwing on a filesystem error, which in a destructor
    // would end the whole test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TTempDir::File(std::string_view name) const
{
    return (m_path / std::string(name)).string();
}

// A file that cannot be opened and an empty one both give an empty vector.
ByteVector ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const auto size = static_cast<std::size_t>(in.tellg());
    ByteVector bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const ByteVector& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A plain literal stops at its first zero byte; pass a string_view with a length to keep zeros.
ByteVector BytesOf(std::string_view text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector Concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

namespace {

std::string HexLine(const ByteVector& bytes, std::size_t from, std::size_t to)
{
    std::ostringstream line;
    char buf[4];
    for (std::size_t i = from; i < to && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", bytes[i]);
        line << buf;
    }
    return line.str();
}

} // namespace

::testing::AssertionResult BytesEqual(const ByteVector& expected, const ByteVector& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // With both ends given the comparison stops at the shorter vector, so when one is a prefix of
    // the other the offset is the shorter size.
    const auto mismatch =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
    // Eight bytes of lead-in, clamped at 0: a difference at 20 dumps offsets 12 to 35, one at 3
    // dumps 0 to 18.
    const std::size_t from = at >= 8 ? at - 8 : 0;
    return ::testing::AssertionFailure()
           << "sizes " << expected.size() << " (expected) and " << actual.size()
           << " (actual); first difference at offset " << at << "\n  expected from " << from << ": "
           << HexLine(expected, from, at + 16) << "\n  actual   from " << from << ": "
           << HexLine(actual, from, at + 16);
}

// Counts replacement files for any target in the folder, as entries are not compared with the name
// in `path`. A folder that cannot be opened gives 0.
int TemporaryFilesBeside(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::filesystem::path folder =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (IsReplacementTempName(entry.path().filename().string()))
            ++count;
    }
    return count;
}

bool TemporaryFileBeside(const std::string& path)
{
    return TemporaryFilesBeside(path) > 0;
}

} // namespace varnholt::test
