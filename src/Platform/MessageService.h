#pragma once

#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The program's own message service between processes of one user: a
// SOCK_SEQPACKET socket in a private folder, one message per packet, descriptors passed along,
// the peer's user checked on both sides. Plain C++ (the helper programs link it without Qt).
namespace MessageService {

// One message: typed values by key in a small bounded layout of our own. Descriptors given for
// sending stay the caller's; received ones belong to the message until taken.
class Message {
public:
    enum class Type : std::uint8_t { unsignedNumber = 1, signedNumber = 2, boolean = 3, bytes = 4, descriptor = 5 };
    static constexpr std::size_t sizeLimit = 4096;
    static constexpr std::size_t entryLimit = 16;
    static constexpr std::size_t descriptorLimit = 4;

    Message() = default;
    Message(Message&&) noexcept = default;
    Message& operator=(Message&&) noexcept = default;
    ~Message();

    void setUnsigned(std::string_view key, std::uint64_t value);
    void setSigned(std::string_view key, std::int64_t value);
    void setBool(std::string_view key, bool value);
    void setBytes(std::string_view key, std::string_view value);
    void setDescriptor(std::string_view key, int fd);

    bool has(std::string_view key) const;
    // Nothing when the key is absent or holds another type.
    std::optional<std::uint64_t> unsignedValue(std::string_view key) const;
    std::optional<std::int64_t> signedValue(std::string_view key) const;
    std::optional<bool> boolValue(std::string_view key) const;
    // A received descriptor, handed over to the caller; an invalid one when absent.
    FileDescriptor takeDescriptor(std::string_view key);
    bool empty() const noexcept { return m_entries.empty(); }

    // The bytes of the packet and the descriptors to pass; nothing when the message is too big.
    std::optional<std::string> encoded(std::vector<int>& descriptors) const;
    // Nothing for a malformed packet; the descriptors are then closed by the caller.
    static std::optional<Message> decoded(std::string_view packet, std::vector<FileDescriptor>& descriptors);

private:
    struct Entry {
        std::string key;
        Type type = Type::unsignedNumber;
        std::uint64_t number = 0;
        std::string bytes;
        int fd = -1;
        bool owned = false;
    };
    static Entry made(std::string_view key, Type type, std::uint64_t number = 0);
    Entry& entry(std::string_view key, Type type);
    const Entry* find(std::string_view key, Type type) const;
    std::vector<Entry> m_entries;
};

enum class Received { message, closed, malformed, failed };

// Sends one message; false (errno set) when it could not be sent whole.
bool send(int socket, const Message& message);
// Waits for one message (received descriptors are close-on-exec).
Received receive(int socket, Message& message);

// The private folder for the program's sockets: $XDG_RUNTIME_DIR/vellfiles, or, when the
// variable is unset, ProgramFolder::runtimeFallback("/tmp"). Made 0700 when missing; used only when it is a real
// folder (not a link) owned by this user that no one else can write into (one others may only
// read is made private first). Nothing otherwise.
std::optional<std::string> privateFolder();
// Checks an existing folder: a real folder of this user with no access for others.
bool isPrivateFolder(const std::string& path);

// The user of the process at the other end of a connected socket.
std::optional<unsigned> peerUser(int socket);

// A connected socket to the listener at `path`, after checking that its user is ours. errno is
// set when there is none (ENOENT, ECONNREFUSED: nobody listens; EPERM: another user listens).
FileDescriptor connect(const std::string& path);
// A non-blocking listening socket at `path` (a stale socket file is replaced).
FileDescriptor listen(const std::string& path);

} // namespace MessageService

} // namespace vf
