/*
 * Terminal tests, a yes/no prompt and a wrapper around the results' stream. Writes and flushes of
 * the wrapper pass through one check, which keeps the first error. From then on nothing more is
 * written or flushed, so a caller may ignore single results and ask once at the end.
 */
#include "cli/Console.h"

#include "cli/Options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varnholt::cli {

bool CanAsk()
{
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

bool MessagesOnTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool AskYesNo(const std::string& question)
{
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    // The end of the input stops the loop like a newline does, and an empty answer counts as no.
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        answer += static_cast<char>(c);
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    while (!answer.empty() && answer.front() == ' ')
        answer.erase(answer.begin());
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

bool TOutput::Check(bool ok)
{
    // EIO fills in when errno is 0, because a stored 0 would mean that nothing failed.
    if (m_error == 0 && (!ok || std::ferror(m_out) != 0))
        m_error = errno != 0 ? errno : EIO;
    return m_error == 0;
}

bool TOutput::Write(std::string_view text)
{
    if (m_error != 0)
        return false;
    // A stale errno from an earlier call would otherwise be stored as the reason.
    errno = 0;
    return Check(std::fwrite(text.data(), 1, text.size(), m_out) == text.size());
}

bool TOutput::Flush()
{
    if (m_error != 0)
        return false;
    errno = 0;
    return Check(std::fflush(m_out) == 0);
}

bool TOutput::Finish(std::FILE* err, const char* what)
{
    if (Flush())
        return true;
    if (!m_reported)
        std::fprintf(err, "%s: cannot write %s: %s\n", ProgramName, what, std::strerror(m_error));
    m_reported = true;
    return false;
}

} // namespace varnholt::cli
