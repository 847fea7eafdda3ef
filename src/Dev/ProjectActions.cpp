#include "Dev/ProjectActions.h"

#include "Desktop/Terminals.h"
#include "Platform/DesktopEntry.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Platform/WriteAll.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Support/ShellQuote.h"

#include <QLoggingCategory>
#include <QUuid>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::ProjectActions {

namespace {

Q_LOGGING_CATEGORY(commandLog, "vellfiles.terminal")

constexpr char kScriptsFolder[] = "VellFiles Scripts";
constexpr char kCacheScriptsFolder[] = "scripts";
constexpr time_t kStaleSeconds = 3600;
// The sweep goes no deeper: run folders hold one file, and nothing else is made in there.
constexpr int kSweepDepth = 16;

bool isPlainPath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
            || c == '.' || c == '_' || c == '+' || c == '-';
        if (!plain)
            return false;
    }
    return true;
}

// `name` inside `parent` as a folder of ours that only we can enter: made 0700 when missing (or
// always made, when `fresh`), never reached through a link. Anyone else's folder, or one others
// may write to, is refused: what they can swap there would run as the user.
FileDescriptor privateFolder(int parent, const char* name, bool fresh)
{
    const bool made = ::mkdirat(parent, name, 0700) == 0;
    if (!made && (fresh || errno != EEXIST))
        return {};
    FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
        return {};
    // A folder just made is ours to set (the umask may have narrowed it); one found must already be private.
    if (made ? ::fchmod(folder.get(), 0700) != 0 : (status.st_mode & 0777) != 0700)
        return {};
    return folder;
}

struct ScriptsFolder {
    FileDescriptor folder;
    std::string path;
};

std::optional<ScriptsFolder> openScriptsFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        // The system makes the runtime folder private; only what is made inside it is checked.
        FileDescriptor base(::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base)
            return std::nullopt;
        FileDescriptor folder = privateFolder(base.get(), kScriptsFolder, false);
        if (!folder)
            return std::nullopt;
        return ScriptsFolder {std::move(folder), std::string(runtime) + "/" + kScriptsFolder};
    }
    // Without a runtime folder the user's own cache holds them, never the shared /tmp: another
    // user could make our folder there first and swap a command file before the terminal reads it.
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string cache;
    if (cacheHome && *cacheHome == '/')
        cache = cacheHome;
    else if (home && *home == '/')
        cache = std::string(home) + "/.cache";
    else
        return std::nullopt;
    FileDescriptor base(::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base)
        return std::nullopt;
    // The program's cache folder is shared by its caches: ours and closed to others' writes is enough.
    ::mkdirat(base.get(), "VellFiles", 0700);
    FileDescriptor program(::openat(base.get(), "VellFiles", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!program || ::fstat(program.get(), &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 022) != 0)
        return std::nullopt;
    FileDescriptor folder = privateFolder(program.get(), kCacheScriptsFolder, false);
    if (!folder)
        return std::nullopt;
    return ScriptsFolder {std::move(folder), cache + "/VellFiles/" + kCacheScriptsFolder};
}

bool isBefore(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void removeInside(int folder, int depth);

void removeEntry(int folder, const char* name, const struct stat& status, int depth)
{
    if (S_ISDIR(status.st_mode)) {
        if (depth >= kSweepDepth)
            return;
        FileDescriptor inside(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inside)
            return;
        removeInside(inside.get(), depth + 1);
        ::unlinkat(folder, name, AT_REMOVEDIR);
        return;
    }
    ::unlinkat(folder, name, 0);
}

// Calls `each` with every entry's name and status, "." and ".." left out, links not followed.
template<class F>
void eachEntry(int folder, F each)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            each(name.c_str(), status);
    }
}

void removeInside(int folder, int depth)
{
    eachEntry(folder, [&](const char* name, const struct stat& status) { removeEntry(folder, name, status, depth); });
}

void sweep(int folder)
{
    timespec cutoff {};
    ::clock_gettime(CLOCK_REALTIME, &cutoff);
    cutoff.tv_sec -= kStaleSeconds;
    eachEntry(folder, [&](const char* name, const struct stat& status) {
        if (isBefore(status.st_mtim, cutoff))
            removeEntry(folder, name, status, 0);
    });
}

// The command file's path; none when it could not be written whole in a private place.
std::optional<std::string> writeCommandFile(const std::string& fileName, const std::string& body)
{
    std::optional<ScriptsFolder> scripts = openScriptsFolder();
    if (!scripts)
        return std::nullopt;
    sweep(scripts->folder.get());
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const FileDescriptor run = privateFolder(scripts->folder.get(), uuid.c_str(), true);
    if (!run)
        return std::nullopt;
    // Written under another name and renamed whole, so a terminal never starts half a script.
    const std::string partial = ".partial.command";
    FileDescriptor file(::openat(run.get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    const bool written = file && writeAll(file.get(), body) && ::fchmod(file.get(), 0700) == 0;
    file.reset();
    if (!written || Platform::renameExclusive(run.get(), partial, run.get(), fileName) != 0) {
        ::unlinkat(run.get(), partial.c_str(), 0);
        return std::nullopt;
    }
    return scripts->path + "/" + uuid + "/" + fileName;
}

} // namespace

QCoro::Task<bool> runInTerminal(ProjectScript script, std::optional<QString> projectName, const Prefs& preferences)
{
    const QString project = projectName.value_or(QString::fromStdString(script.directory.lastPathComponent()));
    const QString title = project + QStringLiteral(" \u2014 ") + script.name;
    co_return co_await openCommandFile(title, commandFile(script), preferences);
}

std::string commandFile(const ProjectScript& script, const std::string& shell)
{
    const std::string invocation = script.invocation().toStdString();
    const std::string user = "\"${SHELL:-" + (isPlainPath(shell) ? shell : std::string("/bin/sh")) + "}\"";
    std::string text = "#!/bin/sh\n";
    text += "# Written by VellFiles to run a project script. Deletes itself; safe to remove.\n";
    text += "rm -f -- \"$0\"\n";
    text += "cd " + ShellQuote::quote(script.directory.path()) + " || exit 1\n";
    text += "printf '\\033[2m%s\\033[0m\\n' " + ShellQuote::quote("$ " + invocation) + "\n";
    // An interactive shell runs its last command in its own place (exec) once it has given the
    // terminal to a process group of its own; nobody would give the terminal back, and the final
    // shell would start in the background and end at its first read. A command after the script
    // keeps that shell there until the script is done, and it hands the terminal back as it exits.
    text += user + " -lic " + ShellQuote::quote(invocation + "\nexit $?") + "\n";
    text += "exec " + user + " -l\n";
    return text;
}

std::string commandFile(const ProjectScript& script)
{
    return commandFile(script, loginShell());
}

std::string loginShell()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_shell && isPlainPath(found->pw_shell) && ::access(found->pw_shell, X_OK) == 0)
        return found->pw_shell;
    return "/bin/sh";
}

QCoro::Task<bool> openCommandFile(QString name, std::string body, const Prefs& preferences)
{
    const QString selected = preferences.terminal().value_or(QString());
    const QStringList bundleIDs = preferences.terminalBundleIDs();
    auto work = [fileName = sanitize(name).toStdString() + ".command", body = std::move(body), selected, bundleIDs]() {
        const std::optional<std::string> path = writeCommandFile(fileName, body);
        if (!path)
            return false;
        const std::optional<std::vector<std::string>> terminal = Terminals::find(selected, bundleIDs);
        // Two arguments, never one line: terminal wrappers split a lone argument through a shell.
        const auto command = terminal ? Terminals::running(*terminal, {"/bin/sh", *path}) : std::nullopt;
        return command && ApplicationLaunch::start(*command);
    };
    const bool opened = co_await OwnThread::run(std::move(work));
    if (!opened)
        qCWarning(commandLog) << "no terminal opened the command file" << name;
    co_return opened;
}

void removeStaleCommandFiles(const URL& folder)
{
    const FileDescriptor opened(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (opened)
        sweep(opened.get());
}

QString sanitize(const QString& name)
{
    QString folded;
    for (const QChar c : name.normalized(QString::NormalizationForm_KD)) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c;
    }
    QString kept;
    for (const char32_t scalar : folded.toUcs4()) {
        const bool plain = (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z')
            || (scalar >= U'0' && scalar <= U'9') || scalar == U' ' || scalar == U'.' || scalar == U'_' || scalar == U'-';
        // Runs of "-" join as they are made.
        const QChar mapped = plain ? QChar(scalar) : QLatin1Char('-');
        if (mapped != QLatin1Char('-') || !kept.endsWith(QLatin1Char('-')))
            kept += mapped;
    }
    qsizetype start = 0;
    qsizetype end = kept.size();
    const auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('-'); };
    while (start < end && trimmed(kept[start]))
        ++start;
    while (end > start && trimmed(kept[end - 1]))
        --end;
    if (start == end)
        return QStringLiteral("VellFiles");
    return kept.mid(start, end - start).left(80);
}

} // namespace vf::ProjectActions
