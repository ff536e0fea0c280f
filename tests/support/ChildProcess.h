#pragma once
// Test code run in a forked child process under a time limit, so that code which hangs (a FIFO
// opened for reading waits for a writer) or crashes fails one case instead of the whole run.

#include <chrono>
#include <functional>
#include <optional>

namespace varnholt::test {

// Runs `body` in a forked child that exits with what `body` returns. The child's wait status
// (read it with WIFEXITED and WEXITSTATUS), or nullopt when the fork failed or the child did not
// end within `limit` (it is then killed and reaped).
std::optional<int> WaitStatusOfChild(const std::function<int()>& body,
                                     std::chrono::milliseconds limit);

// The exit code of `body` run as above; nullopt when it did not end within `limit` or ended
// abnormally (a crash).
std::optional<int> ExitCodeInChild(const std::function<int()>& body,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace varnholt::test
