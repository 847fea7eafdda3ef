#pragma once

#include "Connections/SFTPClient.h"
#include "Connections/SFTPInput.h"
#include "Connections/SFTPReplyReader.h"
#include "Platform/ChildProcess.h"
#include "Platform/PageBuffer.h"

#include <condition_variable>
#include <exception>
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
    // An upload kept going by whichever thread is free: the uploading thread fills the window,
    // then the reader itself, on each WRITE's OK status, reads the next chunk of the file and sends
    // it, so an answer does not wait for the uploading thread to wake. That thread wakes only for
    // progress and its stop test (every `wakeEvery` answers), a failure, the end, or when the
    // reader could not send without waiting on the child.
    struct Feed {
        static constexpr std::size_t wakeEvery = 32;

        // Set before the first WRITE and never changed; the file and the packet stay as long as
        // any WRITE of the upload is in flight.
        std::shared_ptr<LocalFile> file;
        std::int64_t length = 0;
        PageBuffer buffer {PageBuffer::kAlignment + SFTPClient::chunk};
        // Length, type, id, handle, offset and data length; the data starts on a page.
        char* packet = nullptr;
        std::size_t head = 0;

        // Guarded by the core's lock. Only the thread that set `sending` reads the file, writes
        // into the packet or advances `sent`.
        bool sending = false;
        std::int64_t sent = 0;
        std::size_t outstanding = 0;
        // Answers since the uploading thread last looked.
        std::size_t answered = 0;
        bool endOfInput = false;
        // Asked to stop, or given up by the uploading thread: no WRITE starts any more.
        bool stopping = false;
        bool needsSender = false;
        std::exception_ptr failure;
    };
    struct Waiter {
        // Guarded by the core's lock: the reader sets `done`, `reply` and `stored`, close() sets
        // `done` alone. `sink` and `feed` are set before the request goes and never change.
        bool done = false;
        std::optional<Reply> reply;
        std::optional<Sink> sink;
        // A WRITE of an upload: its answer goes to the feed, and no one waits for the waiter.
        std::shared_ptr<Feed> feed;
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
    struct Fed {
        std::shared_ptr<Feed> feed;
        Reply* reply;
    };
    std::vector<Fed> fed;
    // Counts the answers of `fed` and sends what they make room for; true when an uploading
    // thread has to wake.
    bool answerFeeds();
    // Lock held. A new WRITE may start: nobody sends, the upload goes on and has room.
    bool feedMaySend(const Feed& feed) const;
    // Lock held. What wakes the uploading thread.
    bool feedWakes(const Feed& feed) const;
    // The caller has set `sending`; sends WRITEs while the window has room and clears it. The reader
    // never waits on the child: where a write would, it leaves the rest to the uploading thread.
    void sendChunks(const std::shared_ptr<Feed>& feed, bool fromReader);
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
    // Lock held through `guard`. Until `done` holds or the connection closed; a server silent past
    // the limit closes it.
    void waitFor(std::unique_lock<std::mutex>& guard, const std::function<bool()>& done);
    // Lock held. The failure of a wait that the closing ended.
    SFTPError closedError() const;
    std::uint32_t takeID();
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
