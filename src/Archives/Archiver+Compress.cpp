#include "Archives/Archiver.h"

#include "ArchiveClient/ProcessRunner.h"
#include "Archives/ArchiveStaging.h"
#include "Copies/CopyProviders.h"
#include "FileOps/FileOps.h"
#include "Places/ArchiveCache.h"
#include "Platform/Copier.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::Archiver {

namespace {

constexpr const char* tool = "/usr/bin/bsdtar";
constexpr qsizetype lineLimit = 300;
constexpr std::size_t diagnosticLimit = 20;
constexpr std::size_t pendingLimit = 65'536;

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("Archiver", text, comment);
}

// Follows the tool's joined output: "a <name>" per archived entry, everything else a diagnostic
// of which only the last few are kept, so endless output cannot use up memory.
class ToolOutput {
public:
    explicit ToolOutput(Control& control) : m_control(control) {}

    void add(const char* bytes, std::size_t count)
    {
        m_pending.append(bytes, count);
        const std::size_t end = m_pending.rfind('\n');
        if (end == std::string::npos) {
            // A line without end keeps only its tail, which is all a diagnostic keeps anyway.
            if (m_pending.size() > pendingLimit)
                m_pending.erase(0, m_pending.size() - std::size_t(lineLimit) * 4);
            return;
        }
        lines(m_pending.substr(0, end + 1));
        m_pending.erase(0, end + 1);
    }

    void finish()
    {
        lines(m_pending);
        m_pending.clear();
    }

    std::vector<QString> diagnostics() const { return {m_diagnostics.begin(), m_diagnostics.end()}; }

private:
    void lines(const std::string& text)
    {
        std::int64_t done = 0;
        for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("a "))) {
                ++done;
                continue;
            }
            m_diagnostics.push_back(line.right(lineLimit));
            if (m_diagnostics.size() > diagnosticLimit)
                m_diagnostics.pop_front();
        }
        if (done > 0)
            m_control.advance(done);
    }

    Control& m_control;
    std::string m_pending;
    std::deque<QString> m_diagnostics;
};

void run(const std::vector<std::string>& arguments, Control& control)
{
    if (control.isCancelled())
        throw Cancelled();
    ToolOutput output(control);
    // The zip writer sets up a deflate state per entry; without these the allocator hands that
    // memory back to the system and asks for it again for every small file.
    const std::vector<std::string> environment {
        "GLIBC_TUNABLES=glibc.malloc.trim_threshold=16777216:glibc.malloc.top_pad=16777216"};
    const int status = ProcessRunner::streamMerged(tool, arguments, environment, control.token(), [&output](int fd) {
        std::string buffer(65'536, '\0');
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output.add(buffer.data(), std::size_t(n));
            // The tool writes each line in two unbuffered pieces; reading again at once would
            // wake this thread twice per archived item, which costs it more than its work.
            // Gathered this way, progress still moves many times a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        output.finish();
    });
    if (control.isCancelled())
        throw Cancelled();
    if (status != 0)
        throw Failure(reason(output.diagnostics())
                          .value_or(tr("It stopped with an error (%1).", "An archive tool failed; the number is its exit status")
                                        .arg(status)));
}

// Copies one item into the folder of a several-item zip, a link as a link.
void copyInto(const URL& item, const URL& destination, Control& control)
{
    const int copied = Platform::Copier::copy(
        item.path(), destination.path(), {},
        [&control](Platform::Copier::What, Platform::Copier::Stage stage, const Platform::Copier::State*, const char*,
                   const char*, int) {
            return stage == Platform::Copier::Stage::error || control.isCancelled() ? Platform::Copier::Answer::quit
                                                                                      : Platform::Copier::Answer::proceed;
        });
    if (copied == 0)
        return;
    const int error = errno;
    if (control.isCancelled())
        throw Cancelled();
    throw PosixError(error == ECANCELED ? EIO : error);
}

} // namespace

std::optional<QString> reason(const std::vector<QString>& diagnostics)
{
    for (auto line = diagnostics.rbegin(); line != diagnostics.rend(); ++line) {
        QString text = *line;
        if (text.startsWith(QLatin1String("bsdtar: ")))
            text.remove(0, 8);
        // The tool's closing words after an earlier error say nothing of their own.
        if (text.trimmed() == QLatin1String("Error exit delayed from previous errors."))
            continue;
        for (const char* tail : {": Unknown error", ": Undefined error"})
            if (const qsizetype at = text.indexOf(QLatin1String(tail)); at >= 0)
                text.truncate(at);
        text = text.trimmed();
        if (!text.isEmpty())
            return text.right(lineLimit);
    }
    return std::nullopt;
}

URL compress(const std::vector<URL>& items, const CopyProviders& copies, const ArchiveCache& archives, Control& control)
{
    if (items.empty())
        throw Failure(tr("Nothing to compress."));
    const URL folder = items.front().deletingLastPathComponent();
    requireWritable(folder);
    if (copies.contains(folder) || archives.contains(folder))
        throw Failure(tr("Nothing can be made in a read-only copy (an archive opened as a folder, or a container’s "
                         "files). Copy what you need out first."));
    const std::string zipName = items.size() == 1
                                    ? items.front().lastPathComponent() + ".zip"
                                    : bytesOf(FileOps::nameText(tr("Archive", "Name of the zip made from several items, as "
                                                                               "the file manager names it (“Archive.zip”); "
                                                                               "the .zip is added"),
                                                                QStringLiteral("Archive")))
                                          + ".zip";
    const ArchiveStaging staging(folder, ".vellfiles-compress-");
    const std::string output = staging.path + "/" + zipName;
    struct stat st;
    const bool link = ::lstat(items.front().path().c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // "--" before the names: an item named like an option is archived, not obeyed. A zip holds no
    // extended attributes, access lists, file flags or holes, so the tool is spared reading them
    // (the zip comes out byte for byte the same).
    std::vector<std::string> arguments {"-c", "-v", "--no-xattrs", "--no-acls", "--no-fflags", "--no-read-sparse",
                                        "--format", "zip", "-f", output, "-C"};
    if (items.size() == 1 && !link) {
        arguments.insert(arguments.end(), {folder.path(), "--", items.front().lastPathComponent()});
    } else {
        const URL gathered = URL::fileURL(staging.path + "/Archive", true);
        if (::mkdir(gathered.path().c_str(), 0700) != 0)
            throw PosixError(errno);
        arguments.insert(arguments.end(), {gathered.path(), "--"});
        for (const URL& item : items) {
            if (control.isCancelled())
                throw Cancelled();
            const URL destination = uniqueURL(gathered.appendingPathComponent(item.lastPathComponent()));
            copyInto(item, destination, control);
            arguments.push_back(destination.lastPathComponent());
        }
    }
    run(arguments, control);
    return place(output, folder, zipName);
}

} // namespace vf::Archiver
