#pragma once

#include <cstdint>
#include <optional>

// How the service gives a worker started ahead its turn: one packet on the worker's standard
// input (a socket) holding its limits and the three descriptors a worker started for a request
// gets at once: the request, the answer and the file.
namespace vf::Handoff {

struct Turn {
    int request = -1;
    int output = -1;
    int file = -1;
    std::uint64_t cpuLimit = 0;      // microseconds
    std::uint64_t memoryLimit = 0;   // bytes
};

// False (errno set) when the packet could not be sent whole.
bool send(int socket, const Turn& turn);
// Blocks for the packet; none when the socket ends, fails or carries anything else (whatever
// descriptors came with it are closed). The descriptors received are close-on-exec.
std::optional<Turn> receive(int socket);

} // namespace vf::Handoff
