/*
 * Finds a model's three files on disk or downloads them from the hub, and hands out their paths
 * together with the commit they belong to. A download asks for the current commit, lists that
 * commit's files, fetches them into a partial folder, checks each hash, then renames the folder
 * and writes a marker naming it. Lookups go through such markers, and filesIn() accepts a folder
 * only when all three files are there. Most failures reach the caller as a translated message,
 * while lookups simply return nothing. Network calls block in a local event loop that also watches
 * the cancel token.
 */
#include "Models/HubModels.h"

#include "Platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("HubModels", text);
}

// A variable that is set but empty counts as unset, so the callers' fallbacks apply to it as well.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] ? std::string(value) : std::string();
}

// stat() follows symbolic links, which a hub cache's snapshot folders use to point at the stored
// files; a link whose target is gone is no file.
bool isFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Reads at most 4096 bytes and drops white space at the ends, such as a final newline. A file that
// cannot be opened reads as empty, which isCommit() refuses.
std::string readSmall(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed().toStdString();
}

// Exactly 40 lower-case hex digits. The text becomes part of folder names and URLs, so this check
// also keeps slashes and dots read from a marker or from the hub's answer out of them.
bool isCommit(const std::string& text)
{
    if (text.size() != 40)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// "owner/name" as the hub's cache and this program name its folder.
std::string folderName(const HubModel& model, const char* prefix)
{
    // With the prefix "models--", "owner/name" becomes "models--owner--name"; with an empty prefix
    // it becomes "owner--name".
    QString name = model.repository;
    name.replace(QLatin1Char('/'), QLatin1String("--"));
    return prefix + name.toStdString();
}

// All or nothing: one missing file means no result. The commit is only recorded, not compared with
// what the files hold.
std::optional<ModelFiles> filesIn(const HubModel& model, const std::string& folder, const std::string& commit)
{
    ModelFiles files;
    // The same order as HubModel::files; a list in another order would put the paths in the wrong
    // members.
    std::string* places[] = {&files.configuration, &files.vocabulary, &files.weights};
    if (model.files.size() != 3)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string path = folder + "/" + model.files[i].toStdString();
        if (!isFile(path))
            return std::nullopt;
        *places[i] = path;
    }
    files.commit = commit;
    return files;
}

// Hashes the prefix and then the file's contents, read from the device rather than loaded whole.
// An empty string means that the file could not be opened or read.
QString hashOf(const std::string& path, QCryptographicHash::Algorithm algorithm, const QByteArray& prefix)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(algorithm);
    hash.addData(prefix);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// One exchange, waited for in a loop of its own: the caller's thread is a worker's.
struct Fetch {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QString errorText;
};

// Runs `loop` until the reply has finished; a stop aborts the reply even while it waits for
// bytes (a server that stopped sending would otherwise hold it to the transfer limit).
void runUntilFinished(QEventLoop& loop, QNetworkReply& reply, const CancelToken& token)
{
    // Looks at the token every 100 ms. abort() makes the reply emit finished(), which ends the
    // loop only if the caller has connected that signal to quit() beforehand.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (token.isCancelled())
            reply.abort();
    });
    poll.start(100);
    loop.exec();
}

// Reports a cancellation as an ordinary network error, so callers look at the token before they
// look at `error`.
Fetch fetchJSON(QNetworkAccessManager& network, const QString& url, const CancelToken& token)
{
    QNetworkRequest request {QUrl(url)};
    request.setTransferTimeout(60'000);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    runUntilFinished(loop, *reply, token);
    Fetch fetch;
    fetch.error = reply->error();
    fetch.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetch.body = reply->readAll();
    fetch.errorText = reply->errorString();
    // The body and the error text are copied out first, as the reply is gone once this deletion is
    // carried out.
    reply->deleteLater();
    return fetch;
}

QString unreachable(const Fetch& fetch)
{
    return tr("The model couldn’t be downloaded: %1").arg(fetch.errorText);
}

// The rest of a file from `have` on, appended to `out` (the whole file again when the server
// ignores the range); the user's message when it fails.
std::optional<QString> fetchInto(QNetworkAccessManager& network, const QString& url, QFile& out, std::int64_t have,
                                 const std::function<void(std::int64_t)>& progressed, const CancelToken& token)
{
    QNetworkRequest request {QUrl(url)};
    request.setTransferTimeout(120'000);
    // With 1000 bytes on disk this asks for "bytes=1000-", everything from offset 1000 to the end.
    if (have > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(qint64(have)) + '-');
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    bool started = false;
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // The status is known by the time the first bytes arrive, so whether to append or start
        // over is settled once, before anything is written.
        if (!started) {
            started = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Only 206 means that the server continues from the offset asked for. Any other body
            // starts at byte 0, and appending it to the old bytes would spoil the file.
            if (status != 206) {
                out.resize(0);
                have = 0;
            }
            // The file was opened for reading and writing and so stands at its beginning; without
            // the seek, resumed bytes would overwrite the first ones.
            out.seek(have);
        }
        const QByteArray bytes = reply->readAll();
        if (out.write(bytes) != bytes.size())
            writeFailed = true;
        // Counts from the start of the file, not of this request, so progress after a resume
        // includes the bytes that were there before.
        have += bytes.size();
        progressed(have);
        if (token.isCancelled() || writeFailed)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    runUntilFinished(loop, *reply, token);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    out.flush();
    // The token and the failed write are looked at before the network error, because both end in
    // abort(), which sets a network error of its own that would hide the real cause.
    if (token.isCancelled())
        return tr("Cancelled.");
    if (writeFailed)
        return tr("The model couldn’t be saved: %1").arg(out.errorString());
    if (error != QNetworkReply::NoError)
        return tr("The model couldn’t be downloaded: %1").arg(errorText);
    return std::nullopt;
}

// The checked files moved from the partial folder to the commit's, which the marker then names.
std::expected<ModelFiles, QString> publish(const HubModel& model, const std::string& folder, const std::string& partial,
                                           const std::string& commit)
{
    std::error_code ignored;
    const std::string final = folder + "/" + commit;
    // When the commit's folder is already complete it stays and the new copy is dropped. Otherwise
    // what is left of it is removed first, since rename() cannot replace a folder that is not
    // empty.
    if (!filesIn(model, final, commit)) {
        std::filesystem::remove_all(final, ignored);
        if (::rename(partial.c_str(), final.c_str()) != 0)
            return std::unexpected(tr("The model couldn’t be saved: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } else {
        std::filesystem::remove_all(partial, ignored);
    }
    const std::string current = folder + "/current";
    // The marker is written beside its final place, flushed from Qt's buffer, synced to disk and
    // only then renamed, so a reader finds the old commit or the new one but not half of one. It
    // comes after the folder's rename, so it does not name a folder that is not there yet.
    const std::string temporary = current + ".tmp";
    {
        QFile marker(QString::fromStdString(temporary));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write(commit.c_str()) != qint64(commit.size())
            || !marker.flush() || ::fsync(marker.handle()) != 0)
            return std::unexpected(tr("The model couldn’t be saved: %1").arg(marker.errorString()));
    }
    // The marker names a folder this program made whole; replacing it is intended.
    if (::rename(temporary.c_str(), current.c_str()) != 0)
        return std::unexpected(tr("The model couldn’t be saved: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Looked up once more under the final path, as the returned paths must not point into the
    // partial folder.
    if (auto files = filesIn(model, final, commit))
        return *files;
    return std::unexpected(tr("The model couldn’t be saved."));
}

// One file the hub lists for the commit: its size and the hash it is named by.
struct Wanted {
    QString name;
    std::int64_t size = 0;
    QString hash;
    bool large = false;
};

// Picks the model's files out of the hub's listing, in the model's order. An answer that is not a
// JSON array reads as an empty one, so the first file is then reported as not listed.
std::expected<std::vector<Wanted>, QString> listing(const HubModel& model, const QByteArray& tree)
{
    std::vector<Wanted> wanted;
    const QJsonArray entries = QJsonDocument::fromJson(tree).array();
    for (const QString& name : model.files) {
        Wanted file;
        file.name = name;
        // Stays -1 when no entry has this name, which the check after the loop takes as missing; a
        // listed size of 0 is accepted.
        file.size = -1;
        for (const QJsonValue& entry : entries) {
            const QJsonObject object = entry.toObject();
            if (object.value(QLatin1String("path")).toString() != name)
                continue;
            const QJsonObject lfs = object.value(QLatin1String("lfs")).toObject();
            // An entry with an "lfs" object is named by the SHA-256 found in it; any other by the
            // Git blob hash in its own "oid". `large` later tells download() which of the two to
            // compute.
            file.large = !lfs.isEmpty();
            file.hash = (file.large ? lfs : object).value(QLatin1String("oid")).toString();
            // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, far
            // above the size of such files.
            file.size = qint64(object.value(QLatin1String("size")).toDouble(-1));
        }
        if (file.hash.isEmpty() || file.size < 0)
            return std::unexpected(tr("The model hub doesn’t list the file “%1”.").arg(name));
        wanted.push_back(file);
    }
    return wanted;
}

} // namespace

// Built at the first call and shared from then on; C++ makes that first construction thread-safe.
const HubModel& HubModel::sentenceEmbedding()
{
    static const HubModel model {QStringLiteral("sentence-transformers/all-MiniLM-L6-v2"),
                                 {QStringLiteral("config.json"), QStringLiteral("vocab.txt"),
                                  QStringLiteral("model.safetensors")},
                                 91'110'000};
    return model;
}

int ModelFiles::revision() const
{
    // Only the first seven hex digits count: "0000010" is 16, so the result is 17. Seven digits
    // reach at most 268,435,455, so the sum fits an int and is at least 1.
    if (isCommit(commit))
        return int(std::strtoul(commit.substr(0, 7).c_str(), nullptr, 16) % 999'999'937u) + 1;
    // A chosen folder: its weights tell one model from another.
    const QString hash = HubModels::sha256OfFile(weights);
    return hash.isEmpty() ? 1 : int(hash.left(7).toUInt(nullptr, 16) % 999'999'937u) + 1;
}

namespace HubModels {

QString endpoint()
{
    QString value = QString::fromStdString(environment("HF_ENDPOINT"));
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value.isEmpty() ? QStringLiteral("https://huggingface.co") : value;
}

// The first variable that is set decides: HF_HUB_CACHE is taken as it stands, HF_HOME=/x gives
// /x/hub, and with none of them set the result is .cache/huggingface/hub under HOME.
std::string hubCache()
{
    if (std::string cache = environment("HF_HUB_CACHE"); !cache.empty())
        return cache;
    if (std::string home = environment("HF_HOME"); !home.empty())
        return home + "/hub";
    std::string caches = environment("XDG_CACHE_HOME");
    if (caches.empty())
        caches = environment("HOME") + "/.cache";
    return caches + "/huggingface/hub";
}

std::string modelsFolder()
{
    return ProgramFolder::root(ProgramFolder::Store::data) + "/Models";
}

std::optional<ModelFiles> inFolder(const HubModel& model, const std::string& folder)
{
    return filesIn(model, folder, {});
}

// The marker's text must be a commit and that commit's folder must still hold all three files;
// otherwise nothing is returned, and locate() goes on to the next place.
std::optional<ModelFiles> downloaded(const HubModel& model, const std::string& folder)
{
    const std::string own = folder + "/" + folderName(model, "");
    if (const std::string commit = readSmall(own + "/current"); isCommit(commit))
        return filesIn(model, own + "/" + commit, commit);
    return std::nullopt;
}

// refs/main holds the commit the cache last saw for the main branch, and snapshots/ has one folder
// for each commit.
std::optional<ModelFiles> inHubCache(const HubModel& model, const std::string& cache)
{
    const std::string hub = cache + "/" + folderName(model, "models--");
    if (const std::string commit = readSmall(hub + "/refs/main"); isCommit(commit))
        return filesIn(model, hub + "/snapshots/" + commit, commit);
    return std::nullopt;
}

// `folder` steers the first and the last step only; the hub cache is taken from the environment.
std::optional<ModelFiles> locate(const HubModel& model, const std::string& folder)
{
    if (auto files = downloaded(model, folder))
        return files;
    if (auto files = inHubCache(model))
        return files;
    return chosen(model, folder);
}

// The files are looked for again on every call, so a folder that was moved or emptied since it was
// chosen gives nothing. The result has no commit, which makes revision() hash the weights.
std::optional<ModelFiles> chosen(const HubModel& model, const std::string& folder)
{
    const std::string marker = folder + "/" + folderName(model, "") + "/chosen";
    QFile file(QString::fromStdString(marker));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::string path = QString::fromUtf8(file.read(65536)).trimmed().toStdString();
    return path.empty() ? std::nullopt : inFolder(model, path);
}

// An empty result means success; a string is the message to show. A refused folder leaves an
// earlier choice as it was.
std::optional<QString> choose(const HubModel& model, const std::string& chosenFolder, const std::string& folder)
{
    if (!inFolder(model, chosenFolder)) {
        QStringList names;
        for (const QString& name : model.files)
            names << name;
        return tr("The folder doesn’t hold the model’s files (%1).").arg(names.join(QStringLiteral(", ")));
    }
    const std::string own = folder + "/" + folderName(model, "");
    std::error_code ignored;
    // The error can be ignored here: without the folder, opening the marker below fails and is
    // reported.
    std::filesystem::create_directories(own, ignored);
    const QString marker = QString::fromStdString(own + "/chosen");
    QFile file(marker + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QByteArray::fromStdString(chosenFolder)) < 0
        || !file.flush() || ::fsync(file.handle()) != 0)
        return tr("The model’s folder couldn’t be remembered: %1").arg(file.errorString());
    // Closed before the rename, which then replaces the old marker in one step.
    file.close();
    // The marker is the program's own: replacing it is intended.
    if (::rename((marker + QStringLiteral(".tmp")).toLocal8Bit().constData(), marker.toLocal8Bit().constData()) != 0)
        return tr("The model’s folder couldn’t be remembered: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

std::int64_t bytesOf(const ModelFiles& files)
{
    std::int64_t total = 0;
    for (const std::string* path : {&files.configuration, &files.vocabulary, &files.weights}) {
        struct stat status {};
        // st_blocks counts units of 512 bytes on Linux whatever the file system's block size, so 8
        // blocks are 4096 bytes. This is the space taken, which can differ from the file's length;
        // a file that is missing adds nothing.
        if (::stat(path->c_str(), &status) == 0)
            total += std::int64_t(status.st_blocks) * 512;
    }
    return total;
}

QString sha256OfFile(const std::string& path)
{
    return hashOf(path, QCryptographicHash::Sha256, {});
}

// Git hashes the text "blob ", the size in decimal and a zero byte before the contents: a 5-byte
// file is hashed as "blob 5", the zero byte and its 5 bytes. The size is taken before the file is
// read, so the file must not change in between.
QString gitBlobHashOfFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return hashOf(path, QCryptographicHash::Sha1, "blob " + QByteArray::number(qint64(status.st_size)) + '\0');
}

// `progress` may be empty. It is called on the caller's thread, from inside the local event loop
// during a transfer and directly after each checked file.
std::expected<ModelFiles, QString> download(const HubModel& model, const std::function<void(const Progress&)>& progress,
                                            const CancelToken& token, const std::string& modelsRoot)
{
    QNetworkAccessManager network;
    const QString base = endpoint();
    const QString api = base + QStringLiteral("/api/models/") + model.repository;
    // The branch is turned into a commit once, and the listing and all files are asked for by that
    // commit, so an update of the hub in the middle cannot mix two versions.
    const Fetch revision = fetchJSON(network, api + QStringLiteral("/revision/main"), token);
    if (token.isCancelled())
        return std::unexpected(tr("Cancelled."));
    if (revision.error != QNetworkReply::NoError)
        return std::unexpected(unreachable(revision));
    const std::string commit
        = QJsonDocument::fromJson(revision.body).object().value(QLatin1String("sha")).toString().toStdString();
    if (!isCommit(commit))
        return std::unexpected(tr("The model hub’s answer couldn’t be read."));
    const Fetch tree = fetchJSON(network, api + QStringLiteral("/tree/") + QString::fromStdString(commit), token);
    if (token.isCancelled())
        return std::unexpected(tr("Cancelled."));
    if (tree.error != QNetworkReply::NoError)
        return std::unexpected(unreachable(tree));
    const std::expected<std::vector<Wanted>, QString> wanted = listing(model, tree.body);
    if (!wanted)
        return std::unexpected(wanted.error());
    std::int64_t total = 0;
    for (const Wanted& file : *wanted)
        total += file.size;
    const std::string folder = modelsRoot + "/" + folderName(model, "");
    // The commit is part of the name, so a later call resumes only bytes of the same commit.
    const std::string partial = folder + "/partial-" + commit;
    std::error_code ignored;
    std::filesystem::create_directories(partial, ignored);
    std::int64_t completed = 0;
    for (const Wanted& file : *wanted) {
        const std::string path = partial + "/" + file.name.toStdString();
        QFile out(QString::fromStdString(path));
        // ReadWrite creates a missing file but keeps the bytes of an existing one, which the
        // resume needs.
        if (!out.open(QIODevice::ReadWrite))
            return std::unexpected(tr("The model couldn’t be saved: %1").arg(out.errorString()));
        std::int64_t have = out.size();
        // Longer than the listed size, it cannot be the beginning of the right file, so it starts
        // over.
        if (have > file.size) {
            out.resize(0);
            have = 0;
        }
        // A file that already has its full length is not fetched again, but its hash is still
        // checked below.
        if (have < file.size) {
            const QString url = base + QLatin1Char('/') + model.repository + QStringLiteral("/resolve/")
                + QString::fromStdString(commit) + QLatin1Char('/') + file.name;
            // Progress covers all files together: with a first file of 600 bytes done and 400
            // bytes of the second on disk, it reports 1000.
            const auto progressed = [&](std::int64_t bytes) {
                if (progress)
                    progress(Progress {completed + bytes, total, file.name});
            };
            if (std::optional<QString> failed = fetchInto(network, url, out, have, progressed, token))
                return std::unexpected(*failed);
        }
        // Closed first, so that bytes still in the buffer reach the file before it is read again
        // for the hash.
        out.close();
        const QString hash = file.large ? sha256OfFile(path) : gitBlobHashOfFile(path);
        // A transfer that ended short is caught here as well. Only this file is removed, since
        // resuming from wrong bytes would fail again and again; files checked earlier stay for the
        // next call.
        if (hash != file.hash) {
            std::filesystem::remove(path, ignored);
            return std::unexpected(tr("The downloaded file “%1” didn’t match the model hub’s hash and was removed.")
                                       .arg(file.name));
        }
        completed += file.size;
        if (progress)
            progress(Progress {completed, total, file.name});
    }
    // Reached only when each listed file has matched its hash.
    return publish(model, folder, partial, commit);
}

} // namespace HubModels

} // namespace vf
