/*
 * Passes a worker's limits and its three descriptors over a socket in one message: the limits as
 * ordinary bytes, the descriptors as SCM_RIGHTS control data. Both ends rely on the same byte
 * layout of Limits and the same descriptor order, since nothing in the message names its fields.
 * The receiving side takes exactly that shape or gives nothing back.
 */
#include "WorkerFormats/Handoff.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vf::Handoff {

namespace {

constexpr std::size_t kDescriptors = 3;

// Travels as raw memory, so both ends need the same layout: two 64-bit fields, 16 bytes.
struct Limits {
    std::uint64_t cpu;
    std::uint64_t memory;
};

} // namespace

bool send(int socket, const Turn& turn)
{
    Limits limits{turn.cpuLimit, turn.memoryLimit};
    iovec part{&limits, sizeof limits};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptors)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * kDescriptors);
    // The position is the only label: receive() assigns the descriptors in this order.
    const int descriptors[kDescriptors] = {turn.request, turn.output, turn.file};
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    ssize_t sent;
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
    // process.
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof limits);
}

std::optional<Turn> receive(int socket)
{
    Limits limits{};
    iovec part{&limits, sizeof limits};
    // Room for more than we take, so that extra descriptors arrive (and are closed) rather than
    // being cut off unseen.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (kDescriptors + 4))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return std::nullopt;
    std::vector<int> received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload without its aligned header, so 12 bytes of 4-byte integers give 3.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.push_back(fd);
        }
    }
    const bool whole = got == ssize_t(sizeof limits) && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0
        && received.size() == kDescriptors;
    // Descriptors that arrived are already open in this process, so refusing the packet without
    // closing them would leak them. A closed peer (got is 0) ends here too.
    if (!whole) {
        for (int fd : received)
            ::close(fd);
        return std::nullopt;
    }
    return Turn{received[0], received[1], received[2], limits.cpu, limits.memory};
}

} // namespace vf::Handoff
