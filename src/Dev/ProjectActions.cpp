#include "Dev/ProjectActions.h"

#include "Desktop/Terminals.h"
#include "Platform/DesktopEntry.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::ProjectActions {

namespace {

Q_LOGGING_CATEGORY(commandLog, "vellfiles.terminal")

// The script in a fresh private folder; none when it could not be written whole.
std::optional<std::string> write(const std::string& parent, const std::string& fileName, const std::string& body)
{
    const std::string base = parent + "/vellfiles-commands";
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat status {};
    // Only a folder of our own, never one planted behind a link.
    if (::lstat(base.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return std::nullopt;
    std::string folder = base + "/XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::nullopt;
    const std::string path = folder + "/" + fileName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return std::nullopt;
    std::size_t done = 0;
    while (done < body.size()) {
        const ssize_t wrote = ::write(fd, body.data() + done, body.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += std::size_t(wrote);
    }
    const bool whole = done == body.size() && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!whole) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

} // namespace

std::string commandFileName(const QString& name)
{
    QString kept;
    for (const QChar c : name) {
        const bool plain = c.unicode() < 0x80
            && (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('_')
                || c == QLatin1Char('-'));
        kept += plain ? c : QLatin1Char('-');
    }
    kept = kept.trimmed();
    // Never a hidden file or "..".
    while (kept.startsWith(QLatin1Char('.')))
        kept.remove(0, 1);
    if (kept.isEmpty())
        kept = QStringLiteral("Terminal");
    return kept.left(200).toStdString() + ".command";
}

QCoro::Task<bool> openCommandFile(QString name, std::string body, const Prefs& preferences,
                                  std::optional<std::string> parent, Launch launch)
{
    QStringList known;
    for (const Prefs::Terminal& row : Prefs::terminals())
        known.append(row.bundleID);
    if (!parent) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        parent = runtime && *runtime ? std::string(runtime) : std::string("/tmp");
    }
    auto work = [fileName = commandFileName(name), body = std::move(body), parent = *parent,
                 chosen = preferences.terminal().value_or(QString()), known, launch = std::move(launch)]() {
        const std::optional<std::vector<std::string>> terminal = Terminals::find(chosen, known);
        if (!terminal)
            return false;
        const std::optional<std::string> path = write(parent, fileName, body);
        if (!path)
            return false;
        // Run by the shell as a file, never as a line: the name and the script stay arguments.
        const auto command = Terminals::running(*terminal, {"/bin/sh", *path});
        const bool started = command && (launch ? launch(*command) : ApplicationLaunch::start(*command));
        if (!started)
            ::unlink(path->c_str());
        return started;
    };
    const bool opened = co_await OwnThread::run(std::move(work));
    if (!opened)
        qCWarning(commandLog) << "no terminal opened the command file" << name;
    co_return opened;
}

} // namespace vf::ProjectActions
