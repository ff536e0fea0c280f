#pragma once
// Test code run in a forked child process under a time limit, so that code which hangs (a FIFO
// opened for reading waits for a writer) or crashes fails one case instead of the whole run.

#include <chrono>
#include <functional>
#include <optional>

namespace varnholt::test {

// How long a child may take before it counts as hung. A hang never ends, so the limit only has
// to lie far beyond what the slowest or busiest machine needs (a few fsyncs on a loaded disk can
// take seconds); a child that ends returns at once.
inline constexpr std::chrono::milliseconds HangLimit = std::chrono::minutes(2);

// Runs `body` in a forked child that exits with what `body` returns. The child's wait status
// (read it with WIFEXITED and WEXITSTATUS), or nullopt when the fork failed or the child did not
// end within `limit` (it is then killed and reaped).
std::optional<int> WaitStatusOfChild(const std::function<int()>& body,
                                     std::chrono::milliseconds limit);

// The exit code of `body` run as above; nullopt when it did not end within `limit` or ended
// abnormally (a crash).
std::optional<int> ExitCodeInChild(const std::function<int()>& body,
                                   std::chrono::milliseconds limit = HangLimit);

// The exit status of an unprivileged user's child that could not become that user.
inline constexpr int NoUnprivilegedUser = 126;

// The exit code of `body` run as above, as the unprivileged user 65534 ("nobody") when this
// process runs as root, so that permission bits bind as they do for any user; as the current
// user otherwise. NoUnprivilegedUser when the child could not change its user.
std::optional<int> ExitCodeAsUnprivilegedUser(const std::function<int()>& body,
                                              std::chrono::milliseconds limit = HangLimit);

} // namespace varnholt::test
