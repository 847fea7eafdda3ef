#include "Desktop/GuardedOpener.h"

#include "Model/ContentType.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMimeDatabase>

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace vf::GuardedOpener {
namespace {

Q_LOGGING_CATEGORY(openerLog, "vellfiles.opener")

struct Dangerous {
    const char* type;
    const char* what;
};

// Subtypes are caught through the database's inheritance (scripts and AppImages inherit
// application/x-executable); the first match names the refusal in the log.
constexpr Dangerous kDangerous[] = {
    {"application/x-desktop", "launcher"},
    {"application/vnd.appimage", "AppImage"},
    {"application/x-iso9660-appimage", "AppImage"},
    {"application/x-shellscript", "script"},
    {"application/x-perl", "script"},
    {"text/x-python", "script"},
    {"application/x-ruby", "script"},
    {"application/x-executable", "program"},
    {"application/x-pie-executable", "program"},
    {"application/x-sharedlib", "program"},
    {"application/x-ms-dos-executable", "Windows program"},
    {"application/x-msdownload", "Windows program"},
    {"application/vnd.microsoft.portable-executable", "Windows program"},
    {"application/x-msi", "installer"},
    {"application/x-java-archive", "Java archive"},
    {"application/vnd.flatpak", "Flatpak bundle"},
    {"application/vnd.flatpak.ref", "Flatpak reference"},
    {"application/vnd.flatpak.repo", "Flatpak reference"},
};

QString dangerOf(const QMimeType& type)
{
    if (!type.isValid())
        return {};
    for (const Dangerous& d : kDangerous) {
        const QString name = QLatin1String(d.type);
        if (type.name() == name || type.inherits(name))
            return QLatin1String(d.what);
    }
    const QString name = type.name();
    // Script types the database does not (yet) make executables.
    if ((name.startsWith(QLatin1String("application/x-")) || name.startsWith(QLatin1String("text/x-")))
        && name.endsWith(QLatin1String("script")))
        return QStringLiteral("script");
    return {};
}

QString dangerOfName(std::string_view name)
{
    const ContentType type = ContentType::forFileName(name);
    return type ? dangerOf(type.mimeType()) : QString();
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

// The type the desktop opens the file as: by its name, or by its first bytes when the name says
// nothing. "" for anything but a regular file.
QString typeForOpening(const URL& url)
{
    if (!url.isFileURL())
        return {};
    const std::string path = url.path();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat status {};
    QString type;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const ContentType byName = ContentType::forFileName(url.lastPathComponent());
        if (byName && !byName.isDefault()) {
            type = byName.name();
        } else if (const std::optional<QMimeType> byContent = contentType(fd)) {
            type = byContent->name();
        }
    }
    ::close(fd);
    return type;
}

struct Verdict {
    QString danger;
    bool noApplication = false;
};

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
    const std::string path = url.path();
    if (QString danger = dangerOfName(url.lastPathComponent()); !danger.isEmpty())
        return danger;
    if (!url.isFileURL())
        return {};
    // A link is judged by what it leads to as well.
    if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free); real) {
        const std::string_view target(real.get());
        const std::size_t slash = target.rfind('/');
        if (QString danger = dangerOfName(target.substr(slash + 1)); !danger.isEmpty())
            return danger;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};   // the desktop says what is wrong with it
    struct stat status {};
    QString danger;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const std::optional<QMimeType> type = contentType(fd);
        danger = type ? dangerOf(*type) : QString();
        const bool executable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
        if (danger.isEmpty() && executable && type) {
            const ContentType byName = ContentType::forFileName(url.lastPathComponent());
            const bool knownDocument = byName && !byName.isDefault()
                                       && !byName.mimeType().inherits(QStringLiteral("text/plain"))
                                       && byName.name() != QLatin1String("text/plain");
            const bool textOrUnknown = type->name() == QLatin1String("text/plain")
                                       || type->inherits(QStringLiteral("text/plain")) || type->isDefault();
            if (textOrUnknown && !knownDocument)
                danger = QStringLiteral("executable file");
        }
    }
    ::close(fd);
    return danger;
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

QCoro::Task<Outcome> open(URL url)
{
    const Desktop given = desktop();
    auto checking = [url, given] {
        Verdict verdict {refusal(url)};
        if (!verdict.danger.isEmpty())
            return verdict;
        const QString type = typeForOpening(url);
        if (type.isEmpty())
            return verdict;
        if (given.hasApplication)
            verdict.noApplication = !given.hasApplication(type);
        else if (!given.replaced)
            verdict.noApplication = !hasApplication(type);
        return verdict;
    };
    const Verdict verdict = co_await OwnThread::run(std::move(checking));
    const QString& danger = verdict.danger;
    Outcome outcome = Outcome::Refused;
    if (!danger.isEmpty()) {
        qCWarning(openerLog).noquote() << "Not opening" << url.displayPath() << "(" + danger + ")";
    } else if (verdict.noApplication) {
        // The caller tells the user.
        outcome = Outcome::NoApplication;
        qCWarning(openerLog).noquote() << QStringLiteral("There is no application set to open “%1”.").arg(url.displayName());
    } else {
        // The address keeps the path's bytes, so a name that is not UTF-8 opens that same file.
        const QUrl address = url.toQUrl();
        const bool taken = handOff() ? handOff()(address) : QDesktopServices::openUrl(address);
        outcome = taken ? Outcome::Opened : Outcome::Failed;
        if (!taken)
            qCWarning(openerLog).noquote() << "The desktop did not open" << url.displayPath();
    }
    if (answered())
        answered()(url, outcome);
    co_return outcome;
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
