/*
 * Packs typed values and file descriptors into one packet, passes it over a Unix socket and
 * unpacks it at the other end. send() lets the message encode itself and attaches the descriptors
 * as SCM_RIGHTS data; receive() puts arriving descriptors into owning wrappers before it judges
 * the packet, then decoding moves them into the message. connect() and listen() build their
 * address in the same way, and connect() refuses a listener of another user.
 */
#include "Platform/MessageService.h"

#include "Platform/ProgramFolder.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vf::MessageService {

namespace {

// Writes the most significant byte first: 258 in width 2 gives 0x01 0x02. Bits above the width are
// dropped, so the caller must check the range before.
void put(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Consumes the bytes from the front of `in`, so successive calls walk through the packet. When too
// few bytes are left, both `in` and `value` stay as they were.
bool take(std::string_view& in, std::uint64_t& value, int width)
{
    if (in.size() < std::size_t(width))
        return false;
    value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    in.remove_prefix(width);
    return true;
}

// A new packet socket and the address of `path`; none when the path cannot be an address.
FileDescriptor socketFor(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zero byte after it must fit. A
    // leading zero byte would name an abstract socket instead of a file.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return FileDescriptor(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

} // namespace

// The new entry owns nothing; only decoded() marks a descriptor as owned.
Message::Entry Message::made(std::string_view key, Type type, std::uint64_t number)
{
    Entry e;
    e.key = key;
    e.type = type;
    e.number = number;
    return e;
}

// Closes the received descriptors nobody took. Those given to setDescriptor() are not owned and
// stay open for the caller.
Message::~Message()
{
    for (Entry& e : m_entries) {
        if (e.owned && e.fd >= 0)
            ::close(e.fd);
    }
}

// Keeps keys unique: an entry with this key is reset whatever its type was, so setBool() after
// setUnsigned() on one key leaves a single Boolean. The reference holds only until the next entry
// is added.
Message::Entry& Message::entry(std::string_view key, Type type)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
    if (it == m_entries.end()) {
        m_entries.push_back(made(key, type));
        return m_entries.back();
    }
    // The message is the only owner of a received descriptor, so overwriting the entry without
    // closing it would leak it.
    if (it->owned && it->fd >= 0)
        ::close(it->fd);
    *it = made(key, type);
    return *it;
}

// Keys are unique, so the first match decides; another type under the key counts as absent.
const Message::Entry* Message::find(std::string_view key, Type type) const
{
    for (const Entry& e : m_entries) {
        if (e.key == key)
            return e.type == type ? &e : nullptr;
    }
    return nullptr;
}

void Message::setUnsigned(std::string_view key, std::uint64_t value) { entry(key, Type::unsignedNumber).number = value; }
void Message::setSigned(std::string_view key, std::int64_t value)
{
    // The sign travels as two's complement: -1 is stored as 64 one bits, and signedValue() casts
    // it back.
    entry(key, Type::signedNumber).number = static_cast<std::uint64_t>(value);
}
void Message::setBool(std::string_view key, bool value) { entry(key, Type::boolean).number = value ? 1 : 0; }
void Message::setBytes(std::string_view key, std::string_view value) { entry(key, Type::bytes).bytes = value; }
void Message::setDescriptor(std::string_view key, int fd) { entry(key, Type::descriptor).fd = fd; }

bool Message::has(std::string_view key) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
}

std::optional<std::uint64_t> Message::unsignedValue(std::string_view key) const
{
    const Entry* e = find(key, Type::unsignedNumber);
    return e ? std::optional(e->number) : std::nullopt;
}

std::optional<std::int64_t> Message::signedValue(std::string_view key) const
{
    const Entry* e = find(key, Type::signedNumber);
    return e ? std::optional(static_cast<std::int64_t>(e->number)) : std::nullopt;
}

std::optional<bool> Message::boolValue(std::string_view key) const
{
    const Entry* e = find(key, Type::boolean);
    return e ? std::optional(e->number != 0) : std::nullopt;
}

FileDescriptor Message::takeDescriptor(std::string_view key)
{
    for (Entry& e : m_entries) {
        // Descriptors set for sending are not handed out, as they belong to the caller. Clearing
        // the ownership keeps the destructor from closing what is given away; the entry itself
        // remains, so has() still finds the key but a second take gets nothing.
        if (e.key == key && e.type == Type::descriptor && e.owned) {
            e.owned = false;
            return FileDescriptor(std::exchange(e.fd, -1));
        }
    }
    return {};
}

// Layout: entry count (1 byte), then per entry: key length (1, 1 to 32), key, type (1), value:
// numbers 8 bytes big-endian, a Boolean 1 byte (0 or 1), bytes a 2-byte length and the bytes,
// a descriptor the 1-byte index of the descriptor passed with the packet.
std::optional<std::string> Message::encoded(std::vector<int>& descriptors) const
{
    if (m_entries.size() > entryLimit)
        return std::nullopt;
    std::string out;
    // A message holding only the Boolean "ok" = true becomes six bytes: 1, 2, 'o', 'k', 3, 1.
    out.push_back(static_cast<char>(m_entries.size()));
    descriptors.clear();
    for (const Entry& e : m_entries) {
        if (e.key.empty() || e.key.size() > 32)
            return std::nullopt;
        out.push_back(static_cast<char>(e.key.size()));
        out += e.key;
        out.push_back(static_cast<char>(e.type));
        switch (e.type) {
        case Type::unsignedNumber:
        case Type::signedNumber:
            put(out, e.number, 8);
            break;
        case Type::boolean:
            out.push_back(static_cast<char>(e.number));
            break;
        case Type::bytes:
            // Checked before the length is written, because two bytes could not hold more than
            // 65535.
            if (e.bytes.size() > sizeLimit)
                return std::nullopt;
            put(out, e.bytes.size(), 2);
            out += e.bytes;
            break;
        case Type::descriptor:
            if (e.fd < 0 || descriptors.size() >= descriptorLimit)
                return std::nullopt;
            // The index is the descriptor's place in the list before it is appended, so the first
            // one gets 0. The descriptors are only borrowed here.
            out.push_back(static_cast<char>(descriptors.size()));
            descriptors.push_back(e.fd);
            break;
        }
    }
    if (out.size() > sizeLimit)
        return std::nullopt;
    return out;
}

// Refuses duplicate keys, unknown types, cut-off values and leftover bytes. Descriptors named by
// an entry move into the message; one that no entry names stays in the caller's vector.
std::optional<Message> Message::decoded(std::string_view in, std::vector<FileDescriptor>& descriptors)
{
    Message message;
    std::uint64_t count = 0;
    if (in.size() > sizeLimit || !take(in, count, 1) || count > entryLimit)
        return std::nullopt;
    // Marks the descriptors already claimed, so that two entries cannot share one.
    std::vector<bool> used(descriptors.size(), false);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t keyLength = 0;
        if (!take(in, keyLength, 1) || keyLength == 0 || keyLength > 32 || in.size() < keyLength)
            return std::nullopt;
        const std::string_view key = in.substr(0, keyLength);
        in.remove_prefix(keyLength);
        if (message.has(key))
            return std::nullopt;
        std::uint64_t type = 0;
        if (!take(in, type, 1))
            return std::nullopt;
        std::uint64_t value = 0;
        switch (static_cast<Type>(type)) {
        case Type::unsignedNumber:
        case Type::signedNumber:
            if (!take(in, value, 8))
                return std::nullopt;
            message.m_entries.push_back(made(key, static_cast<Type>(type), value));
            break;
        case Type::boolean:
            if (!take(in, value, 1) || value > 1)
                return std::nullopt;
            message.m_entries.push_back(made(key, Type::boolean, value));
            break;
        case Type::bytes:
            if (!take(in, value, 2) || in.size() < value)
                return std::nullopt;
            message.m_entries.push_back(made(key, Type::bytes));
            message.m_entries.back().bytes = in.substr(0, value);
            in.remove_prefix(value);
            break;
        case Type::descriptor:
            if (!take(in, value, 1) || value >= descriptors.size() || used[value])
                return std::nullopt;
            used[value] = true;
            message.m_entries.push_back(made(key, Type::descriptor));
            // From here the message owns it: if a later entry is malformed, its destructor closes
            // the descriptor.
            message.m_entries.back().owned = true;
            message.m_entries.back().fd = descriptors[value].release();
            break;
        default:
            return std::nullopt;
        }
    }
    if (!in.empty())
        return std::nullopt;
    return message;
}

bool send(int socket, const Message& message)
{
    std::vector<int> descriptors;
    const auto packet = message.encoded(descriptors);
    if (!packet) {
        // Stands for every encoding failure, a bad key or an invalid descriptor included.
        errno = EMSGSIZE;
        return false;
    }
    iovec vector{const_cast<char*>(packet->data()), packet->size()};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Message::descriptorLimit)] = {};
    if (!descriptors.empty()) {
        header.msg_control = control;
        // The buffer length counts the padding after the data (CMSG_SPACE), while cmsg_len below
        // must not (CMSG_LEN), as the receiver derives the number of descriptors from it.
        header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(c), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(packet->size());
}

Received receive(int socket, Message& message)
{
    // The extra byte lets a packet of 4097 bytes arrive whole and be refused by decoded();
    // anything longer is cut and sets MSG_TRUNC.
    char packet[Message::sizeLimit + 1];
    iovec vector{packet, sizeof packet};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * Message::descriptorLimit)];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Received::failed;
    // Collected before any check below, so that the descriptors of a refused packet are closed as
    // well.
    std::vector<FileDescriptor> descriptors;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // CMSG_LEN(0) is the header alone; what remains is the data, so 8 bytes are two
        // descriptors of 4 bytes.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    // An empty read means the peer has closed. It cannot be mistaken for an empty message, which
    // still carries its count byte.
    if (got == 0 && descriptors.empty())
        return Received::closed;
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || descriptors.size() > Message::descriptorLimit)
        return Received::malformed;
    auto decoded = Message::decoded(std::string_view(packet, std::size_t(got)), descriptors);
    if (!decoded)
        return Received::malformed;
    // The caller's message is changed only on success.
    message = std::move(*decoded);
    return Received::message;
}

bool isPrivateFolder(const std::string& path)
{
    // The checks run on the opened folder, not on its path, so it cannot be swapped in between.
    // Mode 0700 passes, 0750 does not.
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    return folder && ::fstat(folder.get(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) == 0;
}

std::optional<std::string> privateFolder()
{
    // Made, checked and refused as every folder of the program's own.
    std::string path = ProgramFolder::root(ProgramFolder::Store::runtime);
    if (!ProgramFolder::open(path, path, true))
        return std::nullopt;
    return path;
}

std::optional<unsigned> peerUser(int socket)
{
    // The kernel supplies the ids it recorded at connect() or listen(); the peer does not send
    // them itself.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

FileDescriptor connect(const std::string& path)
{
    sockaddr_un address;
    FileDescriptor s = socketFor(path, address);
    if (!s)
        return {};
    int result;
    do
        result = ::connect(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return {};
    // An unreadable peer user is an empty optional, which differs from every id and is refused
    // too.
    if (peerUser(s.get()) != ::geteuid()) {
        errno = EPERM;
        return {};
    }
    return s;
}

FileDescriptor listen(const std::string& path)
{
    sockaddr_un address;
    FileDescriptor s = socketFor(path, address);
    if (!s)
        return {};
    // lstat() does not follow a link, and only a socket is removed. Any other file at the path
    // stays, and bind() then fails.
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
        ::unlink(path.c_str());
    // Non-blocking: the listener is polled, and drained without waiting before it closes.
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.get(), 64) != 0
        || ::fcntl(s.get(), F_SETFL, O_NONBLOCK) != 0)
        return {};
    return s;
}

} // namespace vf::MessageService
