/*
 * Makes pipes and reads them with an optional wake descriptor polled beside the data. read()
 * collects until an ending and reports it as a value; readSome() does a single read and reports by
 * exception. Without a wake descriptor both go straight to a blocking read.
 */
#include "ArchiveClient/Pipes.h"

#include "Platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace vf::Pipes {

namespace {

struct Readiness {
    bool readable = false;
    bool woken = false;
};

bool ready(int fd, int wake, Readiness& out)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    int n;
    do
        n = ::poll(entries, 2, -1);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    // Any event counts, hang-up and error included; the read that follows tells which it was.
    out.readable = entries[0].revents != 0;
    out.woken = entries[1].revents != 0;
    return true;
}

} // namespace

std::pair<int, int> make(bool nonblockingWriter)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PosixError(errno);
    if (nonblockingWriter && ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        // The closes may have changed errno, so a fixed code is thrown.
        throw PosixError(EIO);
    }
    return {ends[0], ends[1]};
}

std::pair<std::string, Ending> read(int fd, std::int64_t limit, int wake)
{
    const std::size_t cap = limit < 0 ? 0 : std::size_t(limit);
    std::string output;
    // As large as the answer pipe; only the bytes read are ever touched.
    static constexpr std::size_t chunkSize = 1 << 20;
    const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    for (;;) {
        bool stopAfter = false;
        if (wake >= 0) {
            Readiness r;
            if (!ready(fd, wake, r))
                return {std::move(output), Ending::failed};
            // Data already waiting is not lost to a stop: woken and readable together read one
            // more chunk, and then end as stopped.
            if (r.woken && !r.readable)
                return {std::move(output), Ending::stopped};
            stopAfter = r.woken;
        }
        const ssize_t n = ::read(fd, chunk.get(), chunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::move(output), Ending::failed};
        if (n == 0)
            return {std::move(output), Ending::finished};
        // With a limit of 5, 3 bytes held and 4 read, 2 are kept and the rest dropped. Exactly 5
        // bytes followed by the end is finished, not truncated.
        if (output.size() + std::size_t(n) > cap) {
            output.append(chunk.get(), cap - output.size());
            return {std::move(output), Ending::truncated};
        }
        output.append(chunk.get(), std::size_t(n));
        if (stopAfter)
            return {std::move(output), Ending::stopped};
    }
}

std::size_t readSome(int fd, std::span<char> buffer, int wake)
{
    for (;;) {
        if (wake >= 0) {
            Readiness r;
            if (!ready(fd, wake, r))
                throw PosixError(errno);
            if (r.woken)
                throw Cancelled();
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0)
            return std::size_t(n);
        if (errno != EINTR)
            throw PosixError(errno);
    }
}

} // namespace vf::Pipes
