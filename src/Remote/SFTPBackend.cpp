/*
 * Runs the blocking calls of an SFTP client as jobs on a shared thread pool and lets coroutines
 * await them. Each job holds its own reference to the client, which therefore outlives a backend
 * dropped in the meantime. Uploads go to a temporary name beside the target and take its place
 * only when complete. A local record names that temporary meanwhile, and the next connection to
 * the same server uses leftover records to clear what interrupted uploads left there. A cancelled
 * transfer is told through the stop flag it polls, a cancelled connect by closing its client.
 */
#include "Remote/SFTPBackend.h"

#include "Platform/CpuPool.h"
#include "Platform/HeldRecord.h"
#include "Platform/LosslessText.h"
#include "Platform/RunElsewhere.h"
#include "Platform/ThreadNames.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"
#include "Transfers/TransferEngine+Owned.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace vf {

namespace {

// Every work item blocks a thread until the server answers, so the pool is far larger than the
// machine's core count: a few slow servers must not starve the others.
constexpr int kPoolThreads = 64;
constexpr int kDeepestFolder = 511;

// Callers name the work before awaiting it: g++ 12 mishandles a lambda temporary in an await.
template<class F>
auto run(F work)
{
    // The first lambda only starts a job on the pool, the second argument is the work itself. The
    // thread is named inside the job, since the pool makes its threads on its own.
    return runElsewhere(
        [](auto job) {
            startOnPool(SFTPBackend::pool(), [job = std::move(job)]() mutable {
                nameCurrentThread("dev.vellfiles.sftp");
                job();
            });
        },
        std::move(work));
}

// Tells the server's answer "no such file" from every other failure, such as a refused permission
// or a lost connection, which says nothing about whether the item exists.
bool isMissing(const SFTPError& error)
{
    return error.kind == SFTPError::Kind::status && error.code == SFTPError::noSuchFile;
}

ListedEntry listed(const SFTPEntry& entry)
{
    const SFTPAttributes& attributes = entry.attributes;
    ListedEntry item;
    item.name = entry.name;
    item.kind = attributes.isDirectory() ? ListedEntry::Kind::directory
        : attributes.isSymlink()         ? ListedEntry::Kind::symlink
        : attributes.isRegularFile()     ? ListedEntry::Kind::file
                                         : ListedEntry::Kind::other;
    // Capped while still unsigned: a huge size from the server would otherwise turn negative in
    // the cast.
    if (attributes.size)
        item.size = static_cast<std::int64_t>(std::min<std::uint64_t>(*attributes.size, ListedEntry::maxSize));
    // The mask drops the file type bits, so 0100644 becomes 0644. A server that sends no
    // permissions gets 0644 as well.
    item.mode = attributes.permissions ? *attributes.permissions & 07777 : 0644;
    if (attributes.modificationTime)
        item.modified = QDateTime::fromSecsSinceEpoch(*attributes.modificationTime, QTimeZone::utc());
    return item;
}

Q_LOGGING_CATEGORY(lcUploads, "vellfiles.remote.uploads")

// The record of one upload: the server's id and the temporary's path, one to a line,
// percent-encoded.
std::string uploadRecordText(const QString& serverID, const QString& temporary)
{
    // Encoding turns a line break inside a name into %0A, so splitting at line breaks stays
    // reliable. The slashes of the path are left readable.
    return "server " + serverID.toUtf8().toPercentEncoding().toStdString() + "\ntemporary "
           + temporary.toUtf8().toPercentEncoding("/").toStdString() + "\n";
}

std::optional<std::pair<QString, QString>> uploadRecordParts(const std::string& text)
{
    const QList<QByteArray> lines = QByteArray::fromStdString(text).split('\n');
    // A whole record splits into three pieces, the last one empty after the final line break.
    // Anything without both labels in this order is no record.
    if (lines.size() < 2 || !lines[0].startsWith("server ") || !lines[1].startsWith("temporary "))
        return std::nullopt;
    // 7 and 10 are the lengths of "server " and "temporary ".
    return std::pair {QString::fromUtf8(QByteArray::fromPercentEncoding(lines[0].mid(7))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(lines[1].mid(10)))};
}

// A name temporaryName() makes: "." + a name + ".vellfiles-" + 8 hexadecimal digits.
bool isUploadTemporary(const QString& path)
{
    // The dot must match line breaks too, as a file name may contain them.
    // ".a.txt.vellfiles-1a2b3c4d" matches; a backup name does not, having no second ".vellfiles-"
    // after its first characters.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.vellfiles-[0-9A-Fa-f]{8}$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return path.startsWith(u'/') && pattern.match(RemotePath::name(path)).hasMatch();
}

} // namespace

std::string SFTPBackend::uploadRecordFolder()
{
    return HeldRecord::dataFolder("uploads");
}

// Runs on a pool thread while connecting. A record of another server stays for that server's
// connection. One that can't be parsed, or that names something other than an upload temporary, is
// dropped without asking the server for anything. One whose file was deleted or is already missing
// is dropped too, and any other SFTP failure keeps it.
void SFTPBackend::removeLeftUploads(SFTPClient& client, const QString& serverID)
{
    // Uploads without a server id write no record, so there is nothing to look for.
    if (serverID.isEmpty())
        return;
    const std::string folder = uploadRecordFolder();
    for (const HeldRecord::Unheld& record : HeldRecord::unheld(folder)) {
        const auto parts = uploadRecordParts(record.text);
        if (parts && parts->first != serverID)
            continue;   // another server's
        // The path comes from a text file on disk and leads to a deletion on the server, so it
        // must have the exact form of an upload's temporary name.
        if (parts && isUploadTemporary(parts->second)) {
            try {
                client.removeFile(parts->second);
                qCInfo(lcUploads) << "Removed what an interrupted upload left on the server:" << parts->second;
            } catch (const SFTPError& error) {
                if (!isMissing(error))
                    continue;   // tried again at the next connection
            }
        }
        HeldRecord::remove(folder, record.name);
    }
}

QString SFTPBackend::UploadRecovery::message() const
{
    return RemoteError::messageOf(cause);
}

// Both paths go in through one arg call, which leaves a "%2" that happens to be part of the first
// path as it is.
QString SFTPBackend::UploadRecovery::recoverySuggestion() const
{
    //: An SFTP upload failed and rollback failed too; the two server paths let the user recover both complete files
    return QCoreApplication::translate("SFTPBackend", "The original was kept at “%1”. The completed upload was kept at “%2”.")
        .arg(original, upload);
}

QString SFTPBackend::HostKeyChanged::message() const
{
    return QCoreApplication::translate("SFTPBackend",
                                       "“%1” presents a different host key than before. Someone may be intercepting "
                                       "the connection, or the server was reinstalled.")
        .arg(server);
}

QString SFTPBackend::HostKeyChanged::details() const
{
    QStringList lines;
    lines << QCoreApplication::translate("SFTPBackend", "Host key now: %1").arg(newFingerprint);
    lines << QCoreApplication::translate("SFTPBackend", "Host key before: %1")
                 .arg(oldFingerprint.isEmpty() ? QCoreApplication::translate("SFTPBackend", "unknown") : oldFingerprint);
    // Empty when ssh did not name the offending entry; then there is no line to point at and only
    // the fingerprints are shown.
    if (!knownHosts.isEmpty()) {
        lines << QString();
        lines << QCoreApplication::translate("SFTPBackend", "The old key is line %1 of “%2”.")
                     .arg(QString::number(line), knownHosts);
        lines << QCoreApplication::translate("SFTPBackend",
                                             "VellFiles won’t connect while it is there. If you know the server was "
                                             "reinstalled, remove the old key and connect again:");
        // `host` is already in the form known_hosts uses, with brackets and port where needed,
        // since ssh-keygen finds the entry by that text.
        lines << QStringLiteral("ssh-keygen -f \"%1\" -R \"%2\"").arg(knownHosts, host);
    }
    return lines.join(QLatin1Char('\n'));
}

// Looks for ssh's warning in what it printed. Without it the result is nullopt and the caller
// passes on the original failure; parts of the warning that can't be found leave their fields
// unset.
std::optional<SFTPBackend::HostKeyChanged> SFTPBackend::hostKeyChange(const QString& said, const RemoteServer& server)
{
    if (!said.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED")))
        return std::nullopt;
    HostKeyChanged changed;
    changed.server = server.name;
    // Known hosts name a server on another port than 22 as "[host]:port".
    changed.host = server.port && *server.port != 22 ? QStringLiteral("[%1]:%2").arg(server.host).arg(*server.port)
                                                     : server.host;
    // "The fingerprint for the ED25519 key sent by the remote host is\nSHA256:….", then
    // "Offending ED25519 key in /path/known_hosts:3".
    static const QRegularExpression sent(QStringLiteral(R"(sent by the remote host is\s+(\S+?)\.?\s*$)"),
                                         QRegularExpression::MultilineOption);
    // The greedy path group runs up to the last colon before the digits, so a path that itself
    // contains a colon is kept whole.
    static const QRegularExpression offending(QStringLiteral(R"(Offending \S+ key in (.+):(\d+)\s*$)"),
                                              QRegularExpression::MultilineOption);
    // The lazy group leaves the full stop that may end ssh's sentence out of the fingerprint.
    if (const QRegularExpressionMatch match = sent.match(said); match.hasMatch())
        changed.newFingerprint = match.captured(1);
    if (const QRegularExpressionMatch match = offending.match(said); match.hasMatch()) {
        changed.knownHosts = match.captured(1);
        changed.line = match.captured(2).toInt();
        changed.oldFingerprint = fingerprintOfKnownHost(changed.knownHosts, changed.line);
    }
    return changed;
}

// Works out the fingerprint of the old key from the file, since ssh's message gives only its
// place. Lines count from 1. The result is empty when the file can't be opened, the line has too
// few fields or its key is not valid base64.
QString SFTPBackend::fingerprintOfKnownHost(const QString& file, int line)
{
    QFile known(file);
    if (line < 1 || !known.open(QIODevice::ReadOnly))
        return {};
    QByteArray text;
    for (int number = 1; number <= line && !known.atEnd(); ++number)
        text = known.readLine();
    // [marker] hosts keytype base64 [comment]
    QList<QByteArray> fields = text.simplified().split(' ');
    // A marker such as "@revoked" would shift the fields by one. Without it, "[h]:2222 ssh-ed25519
    // AAAA… name" has the key in field 2.
    if (!fields.isEmpty() && fields.front().startsWith('@'))
        fields.removeFirst();
    if (fields.size() < 3)
        return {};
    const auto key = QByteArray::fromBase64Encoding(fields[2], QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.isEmpty())
        return {};
    // Same form as ssh prints, so old and new can be compared by eye: the SHA-256 of the decoded
    // key, in base64 without padding. The 32 bytes give 43 characters.
    const QByteArray digest = QCryptographicHash::hash(key.decoded, QCryptographicHash::Sha256);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

QThreadPool& SFTPBackend::pool()
{
    // Made at first use and never deleted: the destructor of a QThreadPool waits for its running
    // jobs, and one blocked on a silent server would hold up the program's exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(kPoolThreads);
        return made;
    }();
    return *pool;
}

QCoro::Task<std::shared_ptr<SFTPBackend>> SFTPBackend::connect(RemoteServer server,
                                                               std::map<std::string, std::string> askpass,
                                                               CancelToken token, std::string program, bool batch)
{
    // In batch mode the option goes in front of these, as ssh keeps the first value it is given
    // for an option.
    std::vector<std::string> arguments = server.sshArguments();
    // Batch mode: ssh fails rather than asks (a terminal it was started from included).
    if (batch)
        arguments.insert(arguments.begin(), {"-o", "BatchMode=yes"});
    auto client = std::make_shared<SFTPClient>(program, arguments, askpass, false);
    std::exception_ptr failure;
    {
        // The connect blocks a pool thread that can't look at the token, so a cancel closes the
        // client under it. The registration is scoped to this block and does not outlast the
        // attempt.
        const auto closeOnCancel = token.onCancel([client] { client->close(); });
        // Leftovers are cleared in the same job as the connect, before the caller gets the backend
        // and can start an upload of its own.
        auto work = [client, id = server.id] {
            client->connect();
            removeLeftUploads(*client, id);
        };
        try {
            co_await run(std::move(work));
        } catch (const SFTPError&) {
            failure = std::current_exception();
        }
    }
    // ssh's own warning is long and would be cut: the program says what happened instead.
    if (failure) {
        // Only now is ssh's text examined, after the job has ended. Any failure that is not a
        // changed host key goes on unchanged.
        if (std::optional<HostKeyChanged> changed = hostKeyChange(client->startText(), server))
            throw *changed;
        std::rethrow_exception(failure);
    }
    // A cancel that arrives just as the connect succeeds still counts: no backend is returned.
    token.throwIfCancelled();
    co_return std::make_shared<SFTPBackend>(std::move(client), server.id);
}

QCoro::Task<QString> SFTPBackend::home()
{
    // The server resolves "." against the directory the login starts in.
    auto work = [client = m_client] { return client->realPath(QStringLiteral(".")); };
    co_return co_await run(std::move(work));
}

QCoro::Task<std::vector<ListedEntry>> SFTPBackend::list(QString folder)
{
    auto work = [client = m_client, folder] {
        std::vector<ListedEntry> result;
        for (const SFTPEntry& entry : client->list(folder)) {
            // A name that is not one item of this folder ("..", "a/b") could lead its users elsewhere.
            if (!isSafeName(entry.name))
                continue;
            ListedEntry item = listed(entry);
            if (item.kind == ListedEntry::Kind::symlink) {
                const QString full = RemotePath::join(folder, entry.name);
                // Each link costs two more requests, and both may fail without ending the listing:
                // a link that can't be read or leads nowhere is still listed, with an empty target
                // or as not leading to a folder.
                try {
                    item.linkTarget = client->readLink(full);
                } catch (const SFTPError&) {
                    item.linkTarget.clear();
                }
                try {
                    // stat follows the link, unlike the attributes of the listing, which describe
                    // the link itself.
                    item.targetIsDirectory = client->stat(full).isDirectory();
                } catch (const SFTPError&) {
                    item.targetIsDirectory = false;
                }
            }
            result.push_back(std::move(item));
        }
        return result;
    };
    co_return co_await run(std::move(work));
}

QCoro::Task<void> SFTPBackend::download(QString path, URL to, std::int64_t limit, Progress progress,
                                        std::shared_ptr<StopFlag> stop, CancelToken token)
{
    // Cancelling and stopping share one flag, which the client polls from the pool thread. `stop`
    // must not be null, as both functions use it unchecked.
    const auto stopOnCancel = token.onCancel([stop] { stop->set(); });
    auto work = [client = m_client, path, to, limit, progress, stop] {
        client->download(path, to, limit, progress, [stop] { return stop->isSet(); });
    };
    co_await run(std::move(work));
}

QCoro::Task<void> SFTPBackend::upload(URL from, QString path, std::optional<QDateTime> modified, Progress progress,
                                      std::shared_ptr<StopFlag> stop, CancelToken token)
{
    // A file its owner may not write is most often a read-only copy of a server's or a
    // container's file: it takes the server's default mode, never the copy's.
    std::optional<std::uint32_t> permissions = 0644;
    // When the local file can't be examined, 0644 stands. Otherwise 0640 is sent as 0640, while
    // 0444, lacking the owner's write bit, sends no mode at all.
    struct stat status {};
    if (::stat(from.path().c_str(), &status) == 0)
        permissions = (status.st_mode & S_IWUSR) ? std::optional<std::uint32_t>(status.st_mode & 0777) : std::nullopt;
    const auto stopOnCancel = token.onCancel([stop] { stop->set(); });
    auto work = [client = m_client, id = m_serverID, from, path, modified, progress, stop, permissions] {
        // Placed in the target's own folder, so that the final step is a rename within one
        // directory.
        const QString temporary = RemotePath::join(RemotePath::parent(path), temporaryName(path));
        // Kept before the temporary exists and while it may: a kill leaves it named for the next
        // connection to remove.
        HeldRecord record;
        // A record that can't be written is only logged: the upload goes on, but a leftover of it
        // would not be found later.
        if (!id.isEmpty() && !record.write(uploadRecordFolder(), uploadRecordText(id, temporary)))
            qCWarning(lcUploads, "An upload record could not be written in %s: %s", uploadRecordFolder().c_str(),
                      std::strerror(errno));
        try {
            client->upload(from, temporary, permissions, modified, progress, [stop] { return stop->isSet(); });
            // When the client can replace in one operation, the target's old content stays until
            // the new one takes over. The other way needs several renames and its own way back.
            if (client->canReplace()) {
                client->replace(path, temporary);
            } else {
                replaceWithoutExtension(
                    path, temporary,
                    [&]() -> std::optional<bool> {
                        // nullopt means the name is free. Any other failure is thrown, because
                        // taking it for a free name would skip the backup of a file that may be
                        // there.
                        try {
                            return client->lstat(path).isDirectory();
                        } catch (const SFTPError& error) {
                            if (isMissing(error))
                                return std::nullopt;
                            throw;
                        }
                    },
                    [&](const QString& a, const QString& b) { client->rename(a, b); },
                    [&](const QString& item) { client->removeFile(item); });
            }
        } catch (const UploadRecovery&) {
            // The completed upload stays under its temporary name, for the user.
            throw;
        } catch (...) {
            // The handler for UploadRecovery must stand before this one: in that case the
            // temporary is the only complete copy of the upload on the server, and this code would
            // delete it.
            const std::exception_ptr failure = std::current_exception();
            // A temporary that is already missing counts as removed. After any other SFTP failure
            // the record is released, for the next connection to act on.
            try {
                client->removeFile(temporary);
            } catch (const SFTPError& error) {
                // The upload's own failure is what the user needs to see; the next connection
                // tries again.
                if (!isMissing(error))
                    record.release();
            }
            std::rethrow_exception(failure);
        }
    };
    co_await run(std::move(work));
}

// Replaces a file by plain renames, for servers where one rename can't do it. With "/d/a.txt" as
// target, the old file moves to a backup name in "/d", the upload moves to "/d/a.txt", and the
// backup is deleted. If the second rename fails, the backup moves back and that failure is thrown.
// If moving back fails too, UploadRecovery carries both paths so that neither file is lost to the
// user.
void SFTPBackend::replaceWithoutExtension(const QString& target, const QString& upload,
                                          const std::function<std::optional<bool>()>& existingDirectory,
                                          const std::function<void(const QString&, const QString&)>& rename,
                                          const std::function<void(const QString&)>& remove)
{
    // Three answers: nothing there, a folder, or something else. A folder is refused, since a file
    // must not take its place.
    const std::optional<bool> directory = existingDirectory();
    if (!directory) {
        rename(upload, target);
        return;
    }
    if (*directory)
        throw RemoteError::exists(RemotePath::name(target));
    const QString backup = RemotePath::join(RemotePath::parent(target), backupName());
    // Stands outside the try block: if this rename fails, the target has not moved and there is
    // nothing to undo.
    rename(target, backup);
    try {
        rename(upload, target);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            rename(backup, target);
        } catch (...) {
            // Carries the failure of the upload's rename as its cause, not that of the attempt to
            // move the backup back.
            throw UploadRecovery(backup, upload, failure);
        }
        std::rethrow_exception(failure);
    }
    try {
        remove(backup);
    } catch (...) {
        // A backup that cannot go stays under its backup name; the upload is in place.
    }
}

// "report.pdf" becomes something like ".report.pdf.vellfiles-1a2b3c4d". The additions take 20
// bytes, so a long name is shortened first. The form must stay in step with isUploadTemporary(),
// or leftovers would not be recognised and their records dropped.
QString SFTPBackend::temporaryName(const QString& target)
{
    const std::string name = TransferEngine::fitting(bytesOfLossless(RemotePath::name(target)),
                                                     TransferEngine::kTemporaryNameBytes);
    const QString digits = RemoteServer::newUUIDText().left(8);
    return u'.' + losslessText(name) + QStringLiteral(".vellfiles-") + digits;
}

// Must not have the form of an upload's temporary name, or the cleanup at the next connection
// could take a user's original for a leftover.
QString SFTPBackend::backupName()
{
    return QStringLiteral(".vellfiles-backup-") + RemoteServer::newUUIDText();
}

// True for a name that can only mean one item directly inside its folder. The limit of 255 counts
// bytes, not characters, as Linux file names do.
bool SFTPBackend::isSafeName(const QString& name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/')
        && !name.contains(QChar(0)) && bytesOfLossless(name).size() <= 255;
}

QCoro::Task<void> SFTPBackend::makeFolder(QString path)
{
    auto work = [client = m_client, path] { client->makeFolder(path, 0755); };
    co_await run(std::move(work));
}

QCoro::Task<void> SFTPBackend::rename(QString from, QString to)
{
    auto work = [client = m_client, from, to] {
        bool taken = false;
        try {
            // lstat also finds a link whose target is gone, so such a name counts as taken.
            client->lstat(to);
            taken = true;
        } catch (const SFTPError&) {
            // Nothing there, or nothing that can be asked about: the rename itself will tell.
        }
        if (taken)
            throw RemoteError::exists(RemotePath::name(to));
        client->rename(from, to);
    };
    co_await run(std::move(work));
}

QCoro::Task<void> SFTPBackend::remove(QString path)
{
    auto work = [client = m_client, path] { removeTree(path, *client); };
    co_await run(std::move(work));
}

void SFTPBackend::removeTree(const QString& path, SFTPClient& client)
{
    // A link to a folder is no folder to lstat: the link itself is deleted and its target left
    // alone.
    if (!client.lstat(path).isDirectory()) {
        client.removeFile(path);
        return;
    }
    // An explicit stack takes the place of recursion. Each folder goes on it twice: first to be
    // listed, then, with `listed` set, to be removed once everything above it on the stack is
    // done. For a folder a with the file f and the folder b, f is deleted while a is listed, then
    // b is listed and removed, and a goes last.
    struct Step {
        QString path;
        int depth;
        bool listed;
    };
    std::vector<Step> stack {{path, 0, false}};
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if (step.listed) {
            client.removeFolder(step.path);
            continue;
        }
        // The starting folder has depth 0, so depth 511 is still opened and 512 is refused. What
        // was deleted up to then stays deleted.
        if (step.depth > kDeepestFolder)
            throw RemoteError::refused(
                QCoreApplication::translate("SFTPBackend", "That folder goes too deep to delete from VellFiles."));
        stack.push_back({step.path, step.depth, true});
        for (const SFTPEntry& entry : client.list(step.path)) {
            // Such a name is not one item of this folder: it stays, and the folder's removal fails.
            if (!isSafeName(entry.name))
                continue;
            const QString child = RemotePath::join(step.path, entry.name);
            // The listing may be out of date, so a folder is confirmed by a fresh lstat before it
            // is entered; if a link has taken its place, the link is deleted instead of followed.
            // Plain files don't cost the extra request.
            if (entry.attributes.isDirectory() && client.lstat(child).isDirectory()) {
                stack.push_back({child, step.depth + 1, false});
                continue;
            }
            client.removeFile(child);
        }
    }
}

QCoro::Task<std::optional<RemoteSpace>> SFTPBackend::space(QString path)
{
    auto work = [client = m_client, path]() -> std::optional<RemoteSpace> {
        const std::optional<SFTPClient::Space> space = client->space(path);
        if (!space)
            return std::nullopt;
        // Unsigned, to match the server's values in std::min. Larger numbers are capped before the
        // cast, which would otherwise make them negative.
        constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
        return RemoteSpace {std::int64_t(std::min(space->available, most)), std::int64_t(std::min(space->total, most))};
    };
    co_return co_await run(std::move(work));
}

QCoro::Task<std::optional<RemoteItemKind>> SFTPBackend::kind(QString path)
{
    auto work = [client = m_client, path]() -> std::optional<RemoteItemKind> {
        try {
            // Does not follow links, so a link is reported as one whatever it leads to.
            const SFTPAttributes attributes = client->lstat(path);
            if (attributes.isDirectory())
                return RemoteItemKind::folder;
            if (attributes.isSymlink())
                return RemoteItemKind::link;
            if (attributes.isRegularFile())
                return RemoteItemKind::file;
            return RemoteItemKind::other;
        } catch (const SFTPError& error) {
            // Only a plain "no such file" means that nothing is there; a refused permission, for
            // example, is thrown and not mistaken for a free name.
            if (isMissing(error))
                return std::nullopt;
            throw;
        }
    };
    co_return co_await run(std::move(work));
}

bool SFTPBackend::isAlive() const
{
    return m_client->isConnected();
}

void SFTPBackend::close()
{
    // Called directly and not through the pool, where it could wait behind the very jobs that are
    // blocked on this connection.
    m_client->close();
}

void SFTPBackend::whenLost(std::function<void()> lost)
{
    m_client->whenEnded(std::move(lost));
}

} // namespace vf
