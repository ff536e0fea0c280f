#pragma once
// Helpers shared by the fuzz harnesses: a file held in memory that the file readers can open by
// name, and a check that stops the run with a message.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace varnholt::fuzz {

// An anonymous in-memory file (memfd), reachable by a path under /proc/self/fd. One per harness,
// rewritten for every input: no disk traffic and nothing left behind.
class TMemoryFile {
public:
    TMemoryFile();
    ~TMemoryFile();
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    // Replaces the content with `bytes`.
    void Write(std::span<const std::uint8_t> bytes);
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// A fresh folder under /dev/shm (or the temporary folder) for harnesses that need real names,
// removed at exit.
const std::string& ScratchFolder();

// Stops the run (a libFuzzer finding) when `condition` is false.
void Require(bool condition, const char* what);

} // namespace varnholt::fuzz
