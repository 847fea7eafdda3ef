// A misbehaving SFTP peer for tests: it runs a real sftp server behind it and relays packets both
// ways, logs every request, and bends the traffic on command in the ways a faulty or hostile server
// would (over-long data, oversized handles, broken lengths, refused renames, ...).
//
// vf-fake-sftp-peer --log FILE [--quirk NAME=VALUE]... -- SERVER [ARGUMENTS]...
//   version=N        the VERSION reply says N and lists no extensions
//   data-max=N       DATA replies carry at most N bytes
//   data-extra=N     DATA replies carry N bytes more than the server sent
//   handle-size=N    handles handed to the client are N bytes long (mapped back for the server)
//   ext-count=N      ATTRS replies carry an extension block of N empty pairs
//   unknown-id=1     every reply is preceded by a STATUS for a request id nobody sent
//   status-text=N    STATUS replies with a non-zero code carry a message of N letters "x"
//   first-length=N   the first reply after VERSION has this packet length (0 is a bare header);
//                    it is a STATUS OK padded with message bytes
//   fail-rename=N,M  the Nth and Mth RENAME (counting from 1) are refused with STATUS 4
//   fail-write=N     the Nth WRITE (counting from 1) is refused with STATUS 4, as by a full disk
//   hold-after-write=N  after passing on the Nth WRITE the peer relays nothing until SIGUSR1
//   deaf-after-hello=1  after VERSION the peer stops reading (the client's next write fails)
//                    while its output stays open until it is killed
//   hostile-names=1  listings also name "..", "../victim" (a folder), "../victim/kept", "a/b", a
//                    name with a NUL byte and one of 256 bytes, none of which exists

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::map<std::string, std::string> quirks;
FILE* logFile = nullptr;
int toServer = -1;
int fromServer = -1;

long quirk(const char* name, long otherwise = -1)
{
    const auto found = quirks.find(name);
    return found == quirks.end() ? otherwise : std::stol(found->second);
}

bool readExact(int fd, char* into, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, into, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            _exit(0);
        done += static_cast<std::size_t>(put);
    }
}

std::uint32_t word(const std::string& bytes, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::string word(std::uint32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string text(const std::string& bytes)
{
    return word(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

// A whole packet: length, then type and body.
bool readPacket(int fd, std::string& packet)
{
    char header[4];
    if (!readExact(fd, header, 4))
        return false;
    const std::uint32_t length = word(std::string(header, 4), 0);
    packet.assign(length, '\0');
    return readExact(fd, packet.data(), length);
}

std::string framed(const std::string& packet)
{
    return word(static_cast<std::uint32_t>(packet.size())) + packet;
}

std::string status(std::uint32_t id, std::uint32_t code, const std::string& message)
{
    return framed(std::string(1, char(101)) + word(id) + word(code) + text(message) + text(""));
}

// Strings of a request body from `at` on.
std::vector<std::string> strings(const std::string& packet, std::size_t at, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count && at + 4 <= packet.size(); ++i) {
        const std::uint32_t n = word(packet, at);
        if (at + 4 + n > packet.size())
            break;
        out.push_back(packet.substr(at + 4, n));
        at += 4 + n;
    }
    return out;
}

std::map<std::string, std::string> fakeToReal;
std::map<std::uint32_t, int> requestTypes;
std::set<long> refusedRenames;
long renames = 0;
long writes = 0;
volatile sig_atomic_t released = 0;
bool versionSeen = false;
bool firstReplyDone = false;

const char* typeName(int type)
{
    switch (type) {
    case 1: return "INIT";
    case 3: return "OPEN";
    case 4: return "CLOSE";
    case 5: return "READ";
    case 6: return "WRITE";
    case 7: return "LSTAT";
    case 9: return "SETSTAT";
    case 11: return "OPENDIR";
    case 12: return "READDIR";
    case 13: return "REMOVE";
    case 14: return "MKDIR";
    case 15: return "RMDIR";
    case 16: return "REALPATH";
    case 17: return "STAT";
    case 18: return "RENAME";
    case 19: return "READLINK";
    case 200: return "EXTENDED";
    default: return "OTHER";
    }
}

void fromClient(std::string packet)
{
    const int type = static_cast<unsigned char>(packet[0]);
    if (type == 1) {
        std::fprintf(logFile, "INIT\n");
        fflush(logFile);
        writeAll(toServer, framed(packet));
        return;
    }
    const std::uint32_t id = word(packet, 1);
    requestTypes[id] = type;
    std::string line = typeName(type);
    // Requests whose first string is a handle get the server's own handle back.
    if (type == 4 || type == 5 || type == 6 || type == 12) {
        const std::string handle = strings(packet, 5, 1).at(0);
        const auto real = fakeToReal.find(handle);
        if (real != fakeToReal.end())
            packet = packet.substr(0, 5) + text(real->second) + packet.substr(9 + handle.size());
        const std::size_t after = 9 + (real != fakeToReal.end() ? real->second.size() : handle.size());
        if (type == 5)
            line += " " + std::to_string((std::uint64_t(word(packet, after)) << 32) | word(packet, after + 4)) + " "
                + std::to_string(word(packet, after + 8));
        if (type == 6)
            line += " " + std::to_string((std::uint64_t(word(packet, after)) << 32) | word(packet, after + 4)) + " "
                + std::to_string(word(packet, after + 8));
    } else {
        for (const std::string& s : strings(packet, 5, type == 18 || type == 200 ? 3 : 1))
            line += " " + s;
    }
    std::fprintf(logFile, "%s\n", line.c_str());
    fflush(logFile);
    if (type == 18 && refusedRenames.contains(++renames)) {
        writeAll(STDOUT_FILENO, status(id, 4, "Failure"));
        return;
    }
    if (type == 6 && ++writes == quirk("fail-write")) {
        writeAll(STDOUT_FILENO, status(id, 4, "Failure"));
        return;
    }
    writeAll(toServer, framed(packet));
    if (type == 6 && writes == quirk("hold-after-write")) {
        while (!released)
            ::usleep(1000);
    }
}

void toClient(std::string packet)
{
    const int type = static_cast<unsigned char>(packet[0]);
    if (type == 2) {
        versionSeen = true;
        if (const long version = quirk("version"); version >= 0)
            packet = std::string(1, char(2)) + word(static_cast<std::uint32_t>(version));
        // Deaf before the hello goes out, so the client's first request meets a closed pipe.
        const bool deaf = quirk("deaf-after-hello") == 1;
        if (deaf)
            ::close(STDIN_FILENO);
        writeAll(STDOUT_FILENO, framed(packet));
        while (deaf)
            ::pause();
        return;
    }
    const std::uint32_t id = word(packet, 1);
    if (quirk("unknown-id") == 1)
        writeAll(STDOUT_FILENO, status(0x7FFF'FFF0u, 0, ""));
    if (const long length = quirk("first-length"); length >= 0 && versionSeen && !firstReplyDone) {
        firstReplyDone = true;
        if (length == 0) {
            writeAll(STDOUT_FILENO, word(0));
            return;
        }
        const std::string message(static_cast<std::size_t>(length) - 17, 'p');
        writeAll(STDOUT_FILENO, word(static_cast<std::uint32_t>(length)) + std::string(1, char(101)) + word(id)
                                    + word(0) + text(message) + text(""));
        return;
    }
    if (type == 103) {
        std::string data = strings(packet, 5, 1).at(0);
        if (const long most = quirk("data-max"); most >= 0 && data.size() > std::size_t(most))
            data.resize(static_cast<std::size_t>(most));
        if (const long extra = quirk("data-extra"); extra > 0)
            data.append(static_cast<std::size_t>(extra), 'e');
        packet = packet.substr(0, 5) + text(data);
    } else if (type == 102) {
        if (const long size = quirk("handle-size"); size >= 0) {
            const std::string real = strings(packet, 5, 1).at(0);
            std::string fake(static_cast<std::size_t>(size), 'h');
            fake.replace(0, std::min(fake.size(), real.size()), real.substr(0, fake.size()));
            fake[fake.size() - 1] = static_cast<char>('0' + fakeToReal.size() % 10);
            fakeToReal[fake] = real;
            packet = packet.substr(0, 5) + text(fake);
        }
    } else if (type == 105) {
        if (const long count = quirk("ext-count"); count >= 0) {
            const std::uint32_t flags = word(packet, 5) | 0x80000000u;
            packet = packet.substr(0, 5) + word(flags) + packet.substr(9) + word(static_cast<std::uint32_t>(count));
            for (long i = 0; i < count; ++i)
                packet += text("") + text("");
        }
    } else if (type == 104 && requestTypes[id] == 12 && quirk("hostile-names") == 1) {
        const std::vector<std::pair<std::string, std::uint32_t>> names {
            {"..", 040755}, {"../victim", 040755}, {"../victim/kept", 0100644}, {"a/b", 0100644},
            {std::string("nul\0name", 8), 0100644}, {std::string(256, 'n'), 0100644}};
        std::string added;
        for (const auto& [name, mode] : names)
            added += text(name) + text("") + word(0x4) + word(mode);
        packet = packet.substr(0, 5) + word(word(packet, 5) + static_cast<std::uint32_t>(names.size()))
            + packet.substr(9) + added;
    } else if (type == 101) {
        const std::uint32_t code = word(packet, 5);
        if (const long letters = quirk("status-text"); letters >= 0 && code != 0)
            packet = std::string(1, char(101)) + word(id) + word(code)
                + text(std::string(static_cast<std::size_t>(letters), 'x')) + text("");
    }
    writeAll(STDOUT_FILENO, framed(packet));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> server;
    const char* logPath = "/dev/null";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log" && i + 1 < argc) {
            logPath = argv[++i];
        } else if (arg == "--quirk" && i + 1 < argc) {
            const std::string q = argv[++i];
            const auto eq = q.find('=');
            quirks[q.substr(0, eq)] = eq == std::string::npos ? "1" : q.substr(eq + 1);
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                server.push_back(argv[i]);
        }
    }
    server.push_back(nullptr);
    if (server.size() < 2) {
        std::fprintf(stderr, "no server program\n");
        return 2;
    }
    if (const auto failing = quirks.find("fail-rename"); failing != quirks.end()) {
        std::size_t at = 0;
        while (at < failing->second.size()) {
            std::size_t comma = failing->second.find(',', at);
            if (comma == std::string::npos)
                comma = failing->second.size();
            refusedRenames.insert(std::stol(failing->second.substr(at, comma - at)));
            at = comma + 1;
        }
    }
    std::signal(SIGUSR1, [](int) { released = 1; });
    logFile = std::fopen(logPath, "a");
    if (!logFile)
        return 2;

    int down[2];
    int up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(down[0], 0);
        ::dup2(up[1], 1);
        ::close(down[0]);
        ::close(down[1]);
        ::close(up[0]);
        ::close(up[1]);
        ::execv(server[0], server.data());
        _exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    toServer = down[1];
    fromServer = up[0];

    pollfd ends[2] = {{STDIN_FILENO, POLLIN, 0}, {fromServer, POLLIN, 0}};
    for (;;) {
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        std::string packet;
        if (ends[0].revents) {
            if (!readPacket(STDIN_FILENO, packet) || packet.empty())
                break;
            fromClient(std::move(packet));
        } else if (ends[1].revents) {
            if (!readPacket(fromServer, packet) || packet.empty())
                break;
            toClient(std::move(packet));
        }
    }
    ::close(toServer);
    ::waitpid(child, nullptr, 0);
    return 0;
}
