#pragma once

#include "Platform/Cancel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MessageService.h"
#include "WorkerFormats/ArchiveFormats.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vf {

class PipeReader;

// The program's side of the archive service: an encoded request goes into a pipe, the service
// starts one confined worker with it, the file's descriptor and an answer pipe; the answer is
// drained here under a time limit, an output limit and cancellation.
namespace ArchiveService {

enum class Status : std::int32_t {
    success = 0, password = 40, limit = 41, unsafe = 42, unreadable = 43, missing = 44, encryption = 45,
    needsExtraction = 46, unsandboxed = 47, stopped = 48,
};
// Nothing for a value outside the ten.
std::optional<Status> status(std::int64_t raw);

enum class Worker : std::uint64_t { archive = 0, table = 1, media = 2, text = 3 };

struct Limits {
    std::optional<std::chrono::duration<double>> cpu;
    std::optional<std::int64_t> memory;
    std::optional<std::int64_t> heap;
    // At least 1; nothing without a CPU limit.
    std::optional<std::uint64_t> cpuMicroseconds() const;
};

inline constexpr std::int64_t byteLimit = 62'914'560;
inline constexpr std::int64_t outputLimit = byteLimit + 1;
inline constexpr std::int64_t fileLimit = 268'435'456;
inline constexpr std::size_t requestLimit = 8192;
inline constexpr std::int64_t chunkLimit = 65'536;
inline constexpr std::int64_t metadataLimit = 67'108'864;
inline constexpr std::chrono::seconds answerBackstop{60};

// Bytes that may hold a password: one exact-size buffer, wiped before it is freed, never copied.
class Secret {
public:
    explicit Secret(std::size_t count);
    explicit Secret(std::string_view bytes);
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    std::size_t count() const noexcept { return m_count; }
    template<class Body>
    auto withBytes(Body body) const { return body(std::string_view(m_bytes, m_count)); }
    unsigned char* data() noexcept { return reinterpret_cast<unsigned char*>(m_bytes); }

private:
    char* m_bytes = nullptr;
    std::size_t m_count = 0;
};

struct Request {
    using Mode = ArchiveFormats::Mode;
    Mode mode = Mode::list;
    bool folder = false;
    std::string path;
    // The request with the password, written straight into a new secret.
    std::unique_ptr<Secret> encoded(const Secret& password) const;
};

struct Reply {
    std::string output;
    std::optional<std::int32_t> status;
    bool timedOut = false;
    bool truncated = false;
    bool ended = true;
    std::optional<std::int32_t> serviceStatus;
    Status outcome() const;
};

// Where the service listens and the program that serves there, started on demand.
struct Address {
    std::string socket;
    std::string executable;
    // The service program beside a program: <prefix>/libexec/vellfiles/ next to its bin/.
    static std::string serviceBeside(const std::string& programPath);
};

// The read end of a pipe that holds the whole request and then its end; invalid when the
// request is longer than requestLimit. Throws PosixError.
FileDescriptor requestPipe(const Secret& encoded);

// The message for one exchange (without its descriptors).
MessageService::Message message(const Limits& limits, Worker worker, bool unpacking);

// The general exchange, blocking the calling thread; throws Cancelled (after the worker was
// stopped and the service answered) or PosixError.
Reply send(const Secret& encoded, const Limits& limits, const Address& service, int archive,
           std::chrono::duration<double> timeout, std::int64_t outputLimit, Worker worker, const CancelToken& token);

// The same with the caller reading the answer through its own reader; the reply's output is
// empty. Stopping the reader cancels.
Reply stream(const Secret& encoded, const Limits& limits, const Address& service, int archive,
             std::chrono::duration<double> timeout, PipeReader& reader, const std::function<void(int)>& consume);

// A text worker started ahead of the next text request of this user, which then takes it instead
// of starting one: it loads its libraries and waits, reading nothing before a request's turn. It
// lives while the returned connection stays open: closing it stops a worker no request took.
// Invalid when the service cannot be reached.
FileDescriptor startAhead(const Address& service);

// An unpack: the worker runs in unpacking mode without a time limit; the caller reads the
// answer through its reader until the end. Stopping the reader cancels.
Reply unpack(const Secret& encoded, const Limits& limits, const Address& service, int archive, PipeReader& reader,
             const std::function<void(int)>& consume);

} // namespace ArchiveService

} // namespace vf
