/*
 * Links the user's command to the program and reports how that went in an alert. The install
 * function calls perform, whose checks run in a fixed order: a working command first, then the
 * folders, then whatever holds the link's name, then write access. Only when these pass does
 * placeLink touch the link itself. Each path ends in an Outcome, and its kind decides which
 * buttons the alert gets.
 */
#include "Settings/CommandLineTool.h"

#include "Support/PathText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::CommandLineTool {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("CommandLineTool", text, comment);
}

// The link's raw text, not resolved any further. A missing name and an entry that isn't a symbolic
// link both give nullopt.
std::optional<std::string> linkText(int dirfd, const std::string& name)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlinkat(dirfd, name.c_str(), buffer, sizeof buffer);
    // readlinkat cuts long text without an error and adds no terminator, so a completely filled
    // buffer counts as a failure.
    if (size < 0 || std::size_t(size) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, std::size_t(size));
}

// Empty when the path doesn't resolve. Two failures would compare equal, so callers test for empty
// before they compare.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A `vellfiles` on the search path that is this program already (a package's /usr/bin/vellfiles).
bool onSearchPathAsUs(const Paths& paths)
{
    const std::string target = realPath(paths.target);
    const std::string program = realPath(paths.program);
    for (const QString& folder : paths.searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const std::string found = realPath(QFile::encodeName(folder).toStdString() + "/vellfiles");
        if (!found.empty() && (found == target || found == program))
            return true;
    }
    return false;
}

// Both sides are resolved, so an entry that reaches the folder through a symbolic link, or ends in
// a slash, still matches.
bool onSearchPath(const Paths& paths, const std::string& folder)
{
    const std::string wanted = realPath(folder);
    for (const QString& entry : paths.searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!wanted.empty() && realPath(QFile::encodeName(entry).toStdString()) == wanted)
            return true;
    return false;
}

// Makes the missing folders of `folder`, 0755; whether any was made.
bool makeFolders(const std::string& folder, int& error)
{
    bool made = false;
    // Starting after the leading slash makes the first part of "/home/u/.local/bin" "/home" rather
    // than an empty string.
    std::size_t at = 1;
    while (true) {
        const std::size_t slash = folder.find('/', at);
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) == 0)
            made = true;
        else if (errno != EEXIST) {
            // Folders made before the failure stay, and the result still reports them.
            error = errno;
            return made;
        }
        if (slash == std::string::npos)
            return made;
        at = slash + 1;
    }
}

QString display(const std::string& path)
{
    return QString::fromUtf8(path);
}

Outcome another(const Paths& paths)
{
    return {Outcome::Kind::another, tr("Another “vellfiles” is installed."),
            tr("%1 isn’t VellFiles’s command, so it was left as it is. Remove or rename it, then install again.")
                .arg(QDir::toNativeSeparators(display(paths.link))),
            std::nullopt};
}

Outcome failed(int error)
{
    // strerror answers in the locale's encoding, hence fromLocal8Bit.
    return {Outcome::Kind::failed, tr("Couldn’t install the vellfiles command."),
            QString::fromLocal8Bit(std::strerror(error)), std::nullopt};
}

bool isUTF8(const std::string& text)
{
    // The decoder works only when its result is converted to a QString, so the conversion has to
    // come before hasError is asked.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(QByteArrayView(text.data(), qsizetype(text.size()))));
    return !decoder.hasError();
}

Outcome needsAdministrator(const Paths& paths)
{
    Outcome outcome {Outcome::Kind::needsAdministrator, tr("Install the vellfiles command"), {}, std::nullopt};
    const std::string command = administratorCommand(paths.target);
    if (!isUTF8(command)) {
        // Pasted as text the command would link to another path.
        outcome.informative = tr("%1 isn’t writable, and the program’s path can’t be written as text for a "
                                 "command to copy.")
                                  .arg(display(paths.folder()));
        return outcome;
    }
    outcome.command = QString::fromUtf8(command);
    // Both values go into one arg call: chained calls would also replace a "%2" that occurs inside
    // the folder's path.
    outcome.informative = tr("%1 isn’t writable without an administrator password. Run this in a terminal:\n\n%2",
                             "The last part is a shell command")
                              .arg(display(paths.folder()), *outcome.command);
    return outcome;
}

// Puts the link in place through a temporary name, so that a failure leaves the old one.
Outcome placeLink(const Paths& paths, bool madeFolder)
{
    const std::string folder = paths.folder();
    // The steps below work relative to this descriptor, so they stay in one folder even if its
    // path is renamed meanwhile.
    const int dirfd = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (dirfd < 0)
        return failed(errno);
    const std::string name = lastComponent(paths.link);
    // The temporary name is in the same folder because a rename can't cross file systems.
    const std::string temporary =
        ".vellfiles." + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString();
    Outcome outcome;
    if (::symlinkat(paths.target.c_str(), dirfd, temporary.c_str()) != 0) {
        // NOREPLACE succeeds only while the name is free. EEXIST leads to the exchange, which
        // swaps both entries in one step, so the name is never absent.
        outcome = failed(errno);
    } else if (::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) == 0) {
        outcome.kind = Outcome::Kind::installed;
    } else if (errno != EEXIST) {
        outcome = failed(errno);
    } else if (::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE) != 0) {
        outcome = failed(errno);
    } else {
        // What was swapped out must still be a link of ours: something may have been put there
        // since it was looked at.
        const std::optional<std::string> old = linkText(dirfd, temporary);
        // After the exchange the temporary name holds the former entry. If it is a link of ours,
        // the unlink below deletes it; otherwise the entries are swapped back first.
        if (old && old->ends_with(linkEnding)) {
            outcome.kind = Outcome::Kind::installed;
        } else {
            ::renameat2(dirfd, temporary.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE);
            outcome = another(paths);
        }
    }
    ::unlinkat(dirfd, temporary.c_str(), 0);
    ::close(dirfd);
    if (outcome.kind == Outcome::Kind::installed) {
        outcome.message = tr("Installed the vellfiles command.");
        outcome.informative = tr("Try “vellfiles .” in a terminal.");
        // Debian's profile adds ~/.local/bin to the path only when it existed at login.
        if (madeFolder || !onSearchPath(paths, folder))
            outcome.informative += QLatin1Char(' ') + tr("Open a new login session so that terminals find it.");
    }
    return outcome;
}

} // namespace

Paths Paths::current()
{
    Paths paths;
    // For a program at /usr/bin/vellfiles the parent's parent is /usr, which makes the target
    // /usr/libexec/vellfiles/vellfiles.
    paths.program = realPath("/proc/self/exe");
    // <prefix>/bin/vellfiles, or the build tree's src/App/vellfiles: the tool is beside the folder.
    paths.target = parentOf(parentOf(paths.program)) + linkEnding;
    paths.link = QFile::encodeName(QDir::homePath()).toStdString() + "/.local/bin/vellfiles";
    paths.searchPath = qEnvironmentVariable("PATH");
    return paths;
}

std::string Paths::folder() const
{
    return parentOf(link);
}

std::string shellForm(const std::string& path)
{
    // Between single quotes the shell treats no character but the quote itself as special, so it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string administratorCommand(const std::string& target)
{
    return "sudo mkdir -p /usr/local/bin && sudo ln -sf " + shellForm(target) + " /usr/local/bin/vellfiles";
}

bool mayReplace(const std::string& path)
{
    if (const std::optional<std::string> text = linkText(AT_FDCWD, path))
        return text->ends_with(linkEnding);
    // lstat looks at the entry itself. Errors other than ENOENT count as occupied, since they
    // don't show that the name is free.
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

Outcome perform(const Paths& paths)
{
    const Outcome already {Outcome::Kind::alreadyInstalled, tr("The vellfiles command is already installed."), {},
                           std::nullopt};
    // A missing link gives nullopt, which never equals the target. A link to another copy's target
    // isn't a match here and can be replaced further down.
    if (linkText(AT_FDCWD, paths.link) == paths.target || onSearchPathAsUs(paths))
        return already;
    int error = 0;
    const bool madeFolder = makeFolders(paths.folder(), error);
    // Lack of permission or a read-only file system leads to the administrator's command; other
    // errors are reported as they are.
    if (error == EACCES || error == EPERM || error == EROFS)
        return needsAdministrator(paths);
    if (error)
        return failed(error);
    if (!mayReplace(paths.link))
        return another(paths);
    // Existing folders pass makeFolders without a write test, so access is checked here, with the
    // effective user's rights.
    if (::faccessat(AT_FDCWD, paths.folder().c_str(), W_OK, AT_EACCESS) != 0)
        return needsAdministrator(paths);
    return placeLink(paths, madeFolder);
}

void install(QWidget* parent, const Paths& paths)
{
    const Outcome outcome = perform(paths);
    QMessageBox alert(parent);
    // Paths and error texts are shown literally, never interpreted as markup.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(outcome.message);
    alert.setInformativeText(outcome.informative);
    QPushButton* copy = nullptr;
    if (outcome.kind == Outcome::Kind::needsAdministrator) {
        if (outcome.command)
            copy = alert.addButton(tr("Copy Command"), QMessageBox::AcceptRole);
        alert.addButton(tr("Close", "Alert button: close this message"), QMessageBox::RejectRole);
    }
    alert.setWindowModality(Qt::ApplicationModal);
    alert.exec();
    // copy is set only when the outcome has a command, so the dereference below always finds one.
    if (copy && alert.clickedButton() == copy)
        QApplication::clipboard()->setText(*outcome.command);
}

} // namespace vf::CommandLineTool
