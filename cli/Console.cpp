/*
 * Keeps prompts on stderr, apart from whatever goes to stdout, and takes the answer from stdin.
 */
#include "cli/Console.h"

#include <cstdio>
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
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        answer += static_cast<char>(c);
    // A line ending in \r\n leaves "y\r" here, which must still count as "y"; blanks around the
    // answer are dropped too.
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    while (!answer.empty() && answer.front() == ' ')
        answer.erase(answer.begin());
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

} // namespace varnholt::cli
