#include "Desktop/GuardedOpener.h"

#include "Desktop/OpenWithApp.h"
#include "Model/ContentType.h"
#include "Platform/DesktopEntry.h"
#include "Platform/MimeApplications.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSet>

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vf::GuardedOpener {
namespace {

Q_LOGGING_CATEGORY(openerLog, "vellfiles.opener")

// What a refused file is, for the sentence that tells the user.
enum class Kind { Launcher, Program, Installer, Shortcut };   // a script is a program too

struct Dangerous {
    const char* type;
    Kind kind;
};

// Matched against every name a candidate type goes by: itself, its aliases, its ancestors and
// theirs, so a package that re-types a name under an alias or a subtype changes nothing.
constexpr Dangerous kDangerous[] = {
    {"application/x-desktop", Kind::Launcher},
    {"application/vnd.appimage", Kind::Program},
    {"application/x-iso9660-appimage", Kind::Program},
    {"application/x-executable", Kind::Program},
    {"application/x-pie-executable", Kind::Program},
    {"application/x-sharedlib", Kind::Program},
    {"application/x-ms-dos-executable", Kind::Program},
    {"application/x-ms-ne-executable", Kind::Program},
    {"application/x-msdownload", Kind::Program},
    {"application/x-dosexec", Kind::Program},
    {"application/vnd.microsoft.portable-executable", Kind::Program},
    {"application/x-java-archive", Kind::Program},
    {"application/x-msi", Kind::Installer},
    {"application/x-ms-win-installer", Kind::Installer},
    {"application/vnd.debian.binary-package", Kind::Installer},
    {"application/x-deb", Kind::Installer},
    {"application/x-debian-package", Kind::Installer},
    {"application/x-rpm", Kind::Installer},
    {"application/x-redhat-package-manager", Kind::Installer},
    {"application/vnd.snap", Kind::Installer},
    {"application/x-xpinstall", Kind::Installer},
    {"application/vnd.flatpak", Kind::Installer},
    {"application/vnd.flatpak.ref", Kind::Installer},
    {"application/vnd.flatpak.repo", Kind::Installer},
    {"application/x-ms-shortcut", Kind::Shortcut},
    {"application/x-java-jnlp-file", Kind::Shortcut},
};

// The types of the interpreters' scripts. A type is a script when it or one of its aliases is
// one of these; its subtypes are not: the database makes JSON a kind of JavaScript and every
// script a kind of executable, yet a JSON file is data.
constexpr const char* kScripts[] = {
    // shells
    "application/x-shellscript", "text/x-sh", "application/x-sh", "text/x-shellscript", "application/x-csh",
    "text/x-csh", "application/x-zsh", "text/x-zsh", "application/x-fish", "text/x-fish",
    // Python
    "text/x-python", "text/x-python3", "application/x-python", "text/x-script.python", "application/x-python-code",
    "application/x-python-bytecode",
    // Perl, Ruby
    "application/x-perl", "text/x-perl", "application/x-ruby", "text/x-ruby",
    // JavaScript
    "application/javascript", "application/x-javascript", "text/javascript", "application/ecmascript",
    "text/ecmascript", "application/x-ecmascript", "text/jscript",
    // PHP, Tcl, Lua, AWK
    "application/x-php", "text/x-php", "application/x-httpd-php", "text/x-tcl", "application/x-tcl", "text/tcl",
    "text/x-lua", "application/x-lua", "application/x-awk", "text/x-awk",
    // Windows: batch, PowerShell, Windows Script Host
    "application/x-bat", "application/bat", "text/x-msdos-batch", "application/x-msdos-program",
    "application/x-powershell", "text/x-powershell", "text/vbscript", "text/vbs", "application/x-vbscript",
    "text/jscript.encode", "application/x-wsh",
};

// Suffixes refused whatever type the installed database gives them: a package may re-type them
// as something harmless while the desktop still has a runner registered for the name.
struct DangerousSuffix {
    const char* suffix;
    Kind kind;
};

constexpr DangerousSuffix kDangerousSuffixes[] = {
    {"desktop", Kind::Launcher},   {"exe", Kind::Program},        {"appimage", Kind::Program},
    {"jar", Kind::Program},        {"msi", Kind::Installer},      {"deb", Kind::Installer},
    {"rpm", Kind::Installer},      {"snap", Kind::Installer},     {"flatpak", Kind::Installer},
    {"flatpakref", Kind::Installer}, {"flatpakrepo", Kind::Installer}, {"xpi", Kind::Installer},
    {"lnk", Kind::Shortcut},       {"jnlp", Kind::Shortcut},
};

std::optional<Kind> kindOfTypeName(const QString& name)
{
    for (const Dangerous& d : kDangerous) {
        if (name == QLatin1String(d.type))
            return d.kind;
    }
    return std::nullopt;
}

bool isScriptName(const QString& name)
{
    return std::ranges::any_of(kScripts, [&name](const char* script) { return name == QLatin1String(script); });
}

// The type's own names: itself and its aliases.
QStringList ownNames(const QMimeType& type)
{
    QStringList names {type.name()};
    names += type.aliases();
    return names;
}

std::optional<Kind> dangerOf(const QMimeType& type)
{
    if (!type.isValid())
        return std::nullopt;
    const QStringList own = ownNames(type);
    if (std::ranges::any_of(own, isScriptName))
        return Kind::Program;
    for (const QString& name : own) {
        if (const std::optional<Kind> kind = kindOfTypeName(name))
            return kind;
    }
    // Ancestors decide for programs, launchers, installers and packages, but a script ancestor
    // neither counts nor passes on its own ancestors: data that descends from a script is data.
    const QMimeDatabase database;
    QStringList pending = type.parentMimeTypes();
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString parent = pending.takeFirst();
        if (seen.contains(parent))
            continue;
        seen.insert(parent);
        // An ancestor named by an alias resolves to its own type, whose aliases count too.
        const QMimeType resolved = database.mimeTypeForName(parent);
        QStringList names {parent};
        if (resolved.isValid())
            names += ownNames(resolved);
        if (std::ranges::any_of(names, isScriptName))
            continue;
        for (const QString& name : names) {
            if (const std::optional<Kind> kind = kindOfTypeName(name))
                return kind;
        }
        if (resolved.isValid())
            pending += resolved.parentMimeTypes();
    }
    return std::nullopt;
}

std::optional<Kind> dangerOfName(std::string_view name)
{
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    if (const qsizetype dot = text.lastIndexOf(QLatin1Char('.')); dot >= 0) {
        const QString suffix = text.mid(dot + 1).toLower();
        for (const DangerousSuffix& d : kDangerousSuffixes) {
            if (suffix == QLatin1String(d.suffix))
                return d.kind;
        }
    }
    // Every type the name could be given, in its own case and in lower case.
    const QMimeDatabase database;
    QList<QMimeType> candidates = database.mimeTypesForFileName(text);
    candidates += database.mimeTypesForFileName(text.toLower());
    if (const ContentType byName = ContentType::forFileName(name))
        candidates.append(byName.mimeType());
    for (const QMimeType& type : candidates) {
        if (const std::optional<Kind> kind = dangerOf(type))
            return kind;
    }
    return std::nullopt;
}

QString sentence(Kind kind, const URL& url)
{
    const QString name = url.displayName();
    switch (kind) {
    case Kind::Launcher:
        return QCoreApplication::translate("GuardedOpener", "“%1” is a launcher. VellFiles doesn’t run programs; open it from a terminal if you trust it.").arg(name);
    case Kind::Program:
        return QCoreApplication::translate("GuardedOpener", "“%1” is a program. VellFiles doesn’t run programs; open it from a terminal if you trust it.").arg(name);
    case Kind::Installer:
        return QCoreApplication::translate("GuardedOpener", "“%1” is an installer or a package. VellFiles doesn’t install software; install it with the system’s tools if you trust it.").arg(name);
    case Kind::Shortcut:
        return QCoreApplication::translate("GuardedOpener", "“%1” is a shortcut that starts a program. VellFiles doesn’t run programs.").arg(name);
    }
    return {};
}

QString unexaminable(const URL& url, const QString& why)
{
    return QCoreApplication::translate("GuardedOpener", "“%1” can’t be checked: %2. VellFiles opens only what it can check.")
        .arg(url.displayName(), why);
}

// Enough for the database's magic rules on executables and archives.
constexpr qsizetype kSniffBytes = 16 * 1024;

std::optional<QMimeType> contentType(int fd)
{
    QByteArray head(kSniffBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t got = ::read(fd, head.data() + filled, static_cast<size_t>(head.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    head.truncate(filled);
    return QMimeDatabase().mimeTypeForData(head);
}

// Asks for the default application only when the hand-off is the desktop's.
struct Desktop {
    HasApplication hasApplication;
    bool replaced = false;
};

Desktop& desktop()
{
    static Desktop current;
    return current;
}

bool isExecutable(const struct stat& status)
{
    return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool isSpecial(const struct stat& status)
{
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

struct Verdict {
    QString refusal;
    QString failure;   // why it cannot be opened at all
    QString type;      // what the desktop opens it as: by its name, else by its first bytes
    bool noApplication = false;
    bool launched = false;   // its default application was started
};

QString pipeOrDevice()
{
    return QCoreApplication::translate("GuardedOpener", "it is a pipe, a socket or a device");
}

// Reads the file's mode and first bytes: what it is, or why it is refused.
Verdict examine(const URL& url)
{
    Verdict verdict;
    if (const std::optional<Kind> kind = dangerOfName(url.lastPathComponent())) {
        verdict.refusal = sentence(*kind, url);
        return verdict;
    }
    if (!url.isFileURL())
        return verdict;
    const std::string path = url.path();
    // Judged before anything opens it: opening a device can act on it, and a pipe has no content
    // to judge.
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && isSpecial(target)) {
        verdict.refusal = unexaminable(url, pipeOrDevice());
        return verdict;
    }
    // A link is judged by what it leads to as well.
    if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free); real) {
        const std::string_view resolved(real.get());
        if (const std::optional<Kind> kind = dangerOfName(resolved.substr(resolved.rfind('/') + 1))) {
            verdict.refusal = sentence(*kind, url);
            return verdict;
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (exists && S_ISREG(target.st_mode) && isExecutable(target)) {
            verdict.refusal = unexaminable(url, QCoreApplication::translate("GuardedOpener", "it is a program that can’t be read"));
        } else {
            verdict.failure = QCoreApplication::translate("GuardedOpener", "“%1” can’t be opened: %2.")
                                  .arg(url.displayName(), QString::fromLocal8Bit(std::strerror(error)));
        }
        return verdict;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || isSpecial(status)) {
        ::close(fd);
        verdict.refusal = unexaminable(url, pipeOrDevice());
        return verdict;
    }
    if (S_ISREG(status.st_mode)) {
        const std::optional<QMimeType> type = contentType(fd);
        const ContentType byName = ContentType::forFileName(url.lastPathComponent());
        if (const std::optional<Kind> kind = type ? dangerOf(*type) : std::nullopt) {
            verdict.refusal = sentence(*kind, url);
        } else if (isExecutable(status) && type) {
            // Text or bytes of no known type with an execute bit: a shell would run it.
            const bool knownDocument = byName && !byName.isDefault()
                                       && !byName.mimeType().inherits(QStringLiteral("text/plain"))
                                       && byName.name() != QLatin1String("text/plain");
            const bool textOrUnknown = type->name() == QLatin1String("text/plain")
                                       || type->inherits(QStringLiteral("text/plain")) || type->isDefault();
            if (textOrUnknown && !knownDocument)
                verdict.refusal = sentence(Kind::Program, url);
        }
        if (byName && !byName.isDefault())
            verdict.type = byName.name();
        else if (type)
            verdict.type = type->name();
    }
    ::close(fd);
    return verdict;
}

HandOff& handOff()
{
    static HandOff current;
    return current;
}

Answered& answered()
{
    static Answered current;
    return current;
}

} // namespace

QString refusal(const URL& url)
{
    return examine(url).refusal;
}

bool hasApplication(const QString& type)
{
    const QByteArray name = type.toUtf8();
    GAppInfo* application = g_app_info_get_default_for_type(name.constData(), FALSE);
    if (!application)
        return false;
    g_object_unref(application);
    return true;
}

QCoro::Task<Answer> open(URL url)
{
    const Desktop given = desktop();
    auto checking = [url, given] {
        Verdict verdict = examine(url);
        if (!verdict.refusal.isEmpty() || !verdict.failure.isEmpty() || verdict.type.isEmpty())
            return verdict;
        if (given.hasApplication) {
            verdict.noApplication = !given.hasApplication(verdict.type);
            return verdict;
        }
        if (given.replaced)
            return verdict;
        // The default the user set (mimeapps.list, the entries' MimeType lines) is started by us,
        // as Open With does: a desktop without xdg-open or a portal still opens documents. One
        // that needs a terminal, or fails to start, is left to the desktop.
        MimeApplications::Choice choice = MimeApplications::forType(verdict.type);
        // The application chosen for this one file in the inspector wins.
        if (std::optional<MimeApplications::Application> own = OpenWithApp::forThisFile(url)) {
            choice.defaultID = own->id;
            choice.applications.insert(choice.applications.begin(), std::move(*own));
        }
        if (choice.defaultID && !choice.applications.empty()) {
            const DesktopEntry& entry = choice.applications.front().entry;
            if (!entry.terminal) {
                verdict.launched = ApplicationLaunch::open(entry, {url});
                if (!verdict.launched)
                    qCWarning(openerLog).noquote() << "Could not start" << *choice.defaultID << "for" << url.displayPath();
            }
            return verdict;
        }
        verdict.noApplication = !hasApplication(verdict.type);
        return verdict;
    };
    const Verdict verdict = co_await OwnThread::run(std::move(checking));
    Answer answer {Outcome::Opened, {}};
    if (!verdict.refusal.isEmpty()) {
        answer = {Outcome::Refused, verdict.refusal};
    } else if (!verdict.failure.isEmpty()) {
        answer = {Outcome::Failed, verdict.failure};
    } else if (verdict.noApplication) {
        answer = {Outcome::NoApplication,
                  QCoreApplication::translate("BrowserViewController", "There is no application set to open “%1”.",
                                              "A document whose type has no default application")
                      .arg(url.displayName())};
    } else if (!verdict.launched) {
        // The address keeps the path's bytes, so a name that is not UTF-8 opens that same file.
        const QUrl address = url.toQUrl();
        const bool taken = handOff() ? handOff()(address) : QDesktopServices::openUrl(address);
        if (!taken)
            answer = {Outcome::Failed, QCoreApplication::translate("GuardedOpener", "The desktop couldn’t open “%1”.").arg(url.displayName())};
    }
    if (!answer.reason.isEmpty())
        qCWarning(openerLog).noquote() << answer.reason;
    if (answered())
        answered()(url, answer.outcome);
    co_return answer;
}

namespace {
QCoro::Task<void> openDropping(URL url)
{
    co_await open(std::move(url));
}
} // namespace

void openLater(const URL& url)
{
    spawn(openDropping(url), "GuardedOpener.open");
}

ScopedHandOff::ScopedHandOff(HandOff replacement, Answered told, HasApplication lookup)
    : m_previousHandOff(std::exchange(handOff(), std::move(replacement)))
    , m_previousAnswered(std::exchange(answered(), std::move(told)))
    , m_previousHasApplication(std::exchange(desktop().hasApplication, std::move(lookup)))
    , m_wasReplaced(std::exchange(desktop().replaced, true))
{
}

ScopedHandOff::~ScopedHandOff()
{
    handOff() = std::move(m_previousHandOff);
    answered() = std::move(m_previousAnswered);
    desktop().hasApplication = std::move(m_previousHasApplication);
    desktop().replaced = m_wasReplaced;
}

} // namespace vf::GuardedOpener
