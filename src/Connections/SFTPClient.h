#pragma once

#include "Connections/SFTPPackets.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vf {

// A blocking, thread-safe SFTP version 3 client over a child program (ssh carrying the server's
// "sftp" subsystem, or an sftp server itself). Operations block their caller until the reply;
// concurrent operations are told apart by request id. The client is a handle over a shared core:
// the core's reader threads keep it alive, so the last reference never joins its own thread.
// Discarding the handle closes the connection. Every failure is an SFTPError, except the start
// (PosixError) and the local files of the transfers (FileError or PosixError).
class SFTPClient {
public:
    using Progress = std::function<void(std::int64_t)>;
    using Stop = std::function<bool()>;

    static constexpr std::uint32_t chunk = 32'768;
    static constexpr std::size_t window = 16;

    SFTPClient(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {}, bool connect = true,
               double silenceLimit = 60);
    ~SFTPClient();
    SFTPClient(const SFTPClient&) = delete;
    SFTPClient& operator=(const SFTPClient&) = delete;

    // The hello; waits without a silence limit (ssh may be asking for a password meanwhile).
    void connect();
    // Callable from any thread, any number of times; wakes every waiting request.
    void close();
    // Called once, on a thread of the client, when the connection ends without close() (the
    // server or ssh went away); at once when that has already happened.
    void whenEnded(std::function<void()> ended);
    // The first 16 KiB of what the child said on its standard error (ssh's warnings).
    QString startText() const;
    static constexpr std::size_t headLimit = 16'384;
    bool isConnected() const;
    pid_t processIdentifier() const;
    double silenceLimit() const;
    std::map<QString, QString> extensions() const;
    bool suppressesBrokenPipeSignal() const;
    bool canReplace() const;
    // Bytes free to the login and bytes in all, of the file system holding the path.
    struct Space {
        std::uint64_t available = 0;
        std::uint64_t total = 0;
    };
    // None when the server does not offer statvfs@openssh.com.
    std::optional<Space> space(const QString& path);

    QString realPath(const QString& path);
    QString readLink(const QString& path);
    // The folder's entries in the server's order, without "." and ".." and without names that
    // are not UTF-8.
    std::vector<SFTPEntry> list(const QString& folder);
    SFTPAttributes stat(const QString& path);
    SFTPAttributes lstat(const QString& path);
    void makeFolder(const QString& path, std::uint32_t permissions = 0755);
    void setPermissions(const QString& path, std::uint32_t permissions);
    void setTimes(const QString& path, std::uint32_t access, std::uint32_t modification);
    void removeFolder(const QString& path);
    void removeFile(const QString& path);
    void rename(const QString& from, const QString& to);
    // Moves `source` onto `target` in one step, replacing what is there.
    void replace(const QString& target, const QString& source);

    // 16 reads of 32,768 bytes in flight; progress gets the bytes written so far.
    void download(const QString& path, const URL& to, std::int64_t limit = std::numeric_limits<std::int64_t>::max(),
                  const Progress& progress = {}, const Stop& stop = {});
    // 16 writes in flight. The remote file is created or emptied first: upload only to a fresh name.
    // Without permissions the server gives the file its default mode.
    void upload(const URL& from, const QString& path, std::optional<std::uint32_t> permissions = 0644,
                const std::optional<QDateTime>& modificationDate = std::nullopt, const Progress& progress = {},
                const Stop& stop = {});

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vf
