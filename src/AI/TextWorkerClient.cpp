/*
 * Passes one document per call to a reading worker as an open descriptor, and turns the reply into
 * a decoded answer or none. The entry for a file on disk and the one for bytes in memory both end
 * in the same private send step, which encodes the request, runs it over the route and decodes the
 * output. The descriptor belongs to the entry function and stays open until that step returns. A
 * worker can also be started early, and its state is then read from its connection alone.
 */
#include "AI/TextWorkerClient.h"

#include "Platform/FileDescriptor.h"
#include "Support/DatalessFile.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::TextWorkerClient {

ArchiveService::Limits standardLimits()
{
    ArchiveService::Limits limits;
    limits.cpu = cpuLimit;
    limits.memory = memoryLimit;
    return limits;
}

const ReadWorker::Route& standardRoute()
{
    return ReadWorker::selectedRoute();
}

namespace {

// Encoding, sending and decoding share one try block, so an exception from any of them becomes the
// same empty result as a failed run.
std::optional<TextFormats::Answer> send(int file, const TextFormats::Request& request, const ReadWorker::Route& route,
                                        const CancelToken& token, const ArchiveService::Limits& limits,
                                        std::chrono::duration<double> timeLimit)
{
    try {
        const ArchiveService::Secret encoded(TextFormats::encodeRequest(request));
        auto [output, outcome] = ReadWorker::sendVia(route, encoded, file, timeLimit, ArchiveService::outputLimit,
                                                     ArchiveService::Worker::text, limits, token);
        // The token is asked again after a success: a cancel that came while the worker finished
        // still drops the output undecoded.
        if (outcome != ArchiveService::Status::success || token.isCancelled())
            return std::nullopt;
        return TextFormats::decodeAnswer(output);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<TextFormats::Answer> read(const URL& url, const TextFormats::Request& request,
                                        const ReadWorker::Route& route, const CancelToken& token,
                                        const ArchiveService::Limits& limits, std::chrono::duration<double> timeLimit)
{
    const std::string path = url.path();
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the regular-file
    // test below then refuses it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    struct stat status {};
    // Tested on the descriptor, not the path, so the answer holds for the very file that is sent
    // even if the path is renamed meanwhile. The limit is inclusive: with 1000, a file of 1000
    // bytes passes and one of 1001 does not.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || DatalessFile::isDataless(status)
        || status.st_size < 0 || std::uint64_t(status.st_size) > request.byteLimit)
        return std::nullopt;
    return send(file.get(), request, route, token, limits, timeLimit);
}

std::optional<TextFormats::Answer> readBytes(const std::string& bytes, TextFormats::Request request,
                                             const ReadWorker::Route& route, const CancelToken& token,
                                             const ArchiveService::Limits& limits, std::chrono::duration<double> timeLimit)
{
    const FileDescriptor file(::memfd_create("vellfiles-document", MFD_CLOEXEC));
    if (!file)
        return std::nullopt;
    // A write may take fewer bytes than offered: of 10 bytes with 6 taken, the next round puts 4
    // at offset 6. pwrite leaves the descriptor's own offset at 0. Empty input skips the loop and
    // sends an empty file.
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::pwrite(file.get(), bytes.data() + written, bytes.size() - written, off_t(written));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since going on without progress would loop for ever.
        if (put <= 0)
            return std::nullopt;
        written += std::size_t(put);
    }
    // The request came by value, so the caller's own limit stays as it was.
    request.byteLimit = bytes.size();
    return send(file.get(), request, route, token, limits, timeLimit);
}

Ahead Ahead::start(const ReadWorker::Route& route)
{
    return Ahead(ReadWorker::startAheadVia(route));
}

bool Ahead::waiting() const
{
    if (!m_connection)
        return false;
    // The service answers once a reading took the worker or it ended; until then it says nothing.
    pollfd entry{m_connection.get(), POLLIN, 0};
    // With a time-out of 0 poll only looks and never blocks. A result of 0 means silence, so still
    // waiting; 1 covers data but also a hang-up or error, which poll reports unasked.
    int ready;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready == 0;
}

} // namespace vf::TextWorkerClient
