#pragma once

#include "Connections/SFTPClient.h"
#include "Connections/SFTPInput.h"
#include "Connections/SFTPReplyReader.h"
#include "Platform/ChildProcess.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

namespace vf {

// The shared state of one connection, held by the handle and by the two reader threads.
struct SFTPClient::Core {
    using Reply = SFTPReplyReader::Reply;
    // A download's local file, open while its reads are in flight: a reply that arrives after the
    // download gave up still writes into it and never into whatever reuses the descriptor.
    struct LocalFile {
        int fd = -1;
        ~LocalFile()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    // Where the reader writes a READ's data itself, straight from the reply's block.
    struct Sink {
        std::shared_ptr<LocalFile> file;
        std::uint64_t offset = 0;
        // Data longer than asked for or past the limit is left in the reply for the requester to refuse.
        std::uint64_t most = 0;
        std::uint64_t limit = 0;
    };
    struct Waiter {
        // Guarded by the core's lock: the reader sets `done`, `reply` and `stored`, close() sets
        // `done` alone. `sink` is set before the request goes and never changes.
        bool done = false;
        std::optional<Reply> reply;
        std::optional<Sink> sink;
        // The bytes the reader wrote from a DATA reply (whose body it then let go), and the
        // write's errno, 0 when it succeeded.
        std::optional<std::size_t> stored;
        int storeError = 0;
    };
    using Fields = std::function<void(SFTP::Writer&)>;

    ~Core();

    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<SFTPInput> input;
    int fromServer = -1;
    int errors = -1;
    double silenceLimit = 60;
    bool suppressesBrokenPipeSignal = false;

    // Guards everything below; never held while writing, reading the pipes or waiting.
    std::mutex lock;
    std::uint32_t nextID = 1;
    std::unordered_map<std::uint32_t, std::shared_ptr<Waiter>> waiting;
    // Told once for all the replies of one read, and when the connection closes.
    std::condition_variable replied;
    std::optional<QString> closedReason;
    double lastHeard = 0;
    // The reader is writing replies' data to local files: no one counts that as silence.
    bool storing = false;
    bool isAnswering = false;
    bool stoppedAnswering = false;
    QString stderrText;
    // The start of what ssh said, whole: its long warnings come before the tail is cut.
    std::string stderrHead;
    bool stderrEnded = false;
    std::condition_variable stderrChanged;
    std::map<QString, QString> extensions;
    // Set once the connection ended by itself, not through close().
    bool endedByItself = false;
    // close() was called by the handle's owner; the core's own closes (a write that failed, a
    // server gone silent) end a connection that ended by itself.
    bool closedByOwner = false;
    std::function<void()> ended;

    void readReplies();
    void handOver(std::vector<Reply>& replies);
    // Only the reader thread uses it.
    struct Match {
        std::shared_ptr<Waiter> waiter;
        Reply* reply;
    };
    std::vector<Match> matched;
    void store();
    void readErrors();
    void close();
    void closeByOwner();

    std::shared_ptr<Waiter> registerWaiter(std::optional<std::uint32_t> fixedID, std::uint32_t& id,
                                           std::optional<Sink> sink = std::nullopt);
    void writePacket(std::uint32_t id, std::string_view packet);
    std::shared_ptr<Waiter> send(SFTP::Packet type, const Fields& fields, std::optional<Sink> sink = std::nullopt);
    // A whole packet made by the caller, with four bytes for the id after the type: the length and
    // the id are filled in here. The packet is written before this returns.
    std::shared_ptr<Waiter> sendMade(char* packet, std::size_t size);
    Reply wait(const std::shared_ptr<Waiter>& waiter);
    Reply request(SFTP::Packet type, const Fields& fields);
    // Succeeds on STATUS 0 only.
    void requestStatus(SFTP::Packet type, const Fields& fields);
    std::string openHandle(SFTP::Packet type, const Fields& fields);
    // Never fails: the reply is not looked at.
    void closeHandle(const std::string& handle);
    QString firstName(SFTP::Packet type, const QString& path);
    SFTPAttributes attributes(SFTP::Packet type, const QString& path);
};

} // namespace vf
