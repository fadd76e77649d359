// Runs a piece of a test in a forked child, so that what it costs in memory can be measured
// without the parent's history: the text the piece returns, what it wrote to stderr (when
// asked) and the growth of the child's peak resident memory in KB.
#pragma once

#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TpcTest {

struct ChildRun {
    bool finished = false;  // the child exited normally and reported
    long peakGrowthKB = -1;
    std::string text;  // what the piece returned
    std::string log;   // its stderr, when captured
};

inline ChildRun RunInChildProcess(const std::function<std::string()>& piece, bool captureStderr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (captureStderr)
            ::dup2(fds[1], 2);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::string text = piece();
        ::getrusage(RUSAGE_SELF, &after);
        // The report comes last, after a marker that no log line holds.
        const std::string report = "\n\x01" + std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + text;
        const bool written = ::write(fds[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        all.append(buf, size_t(n));
    ::close(fds[0]);
    int wait = 0;
    ::waitpid(pid, &wait, 0);
    ChildRun out;
    const size_t at = all.rfind("\n\x01");
    out.log = all.substr(0, at == std::string::npos ? all.size() : at);
    if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0 || at == std::string::npos)
        return out;
    const size_t space = all.find(' ', at);
    if (space == std::string::npos)
        return out;
    out.peakGrowthKB = std::stol(all.substr(at + 2, space - at - 2));
    out.text = all.substr(space + 1);
    out.finished = true;
    return out;
}

} // namespace TpcTest
