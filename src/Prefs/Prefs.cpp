/*
 * Reads and writes the program's preferences in a UserDefaults store. One table gives the settings
 * their key, fallback, bound and rules for writing and posting; the Boolean, integer and real
 * accessors follow it, while settings of kind other use it mainly for their keys. Numbers are
 * checked again on reading, so a bad stored one becomes a bounded value or the fallback. The
 * process has one shared store, selected by useApplicationPreferences() at start or, where
 * throw-away stores are allowed, made as a test store by the first shared(). The last part looks
 * for installed terminals by their desktop files.
 */
#include "Prefs/Prefs.h"

#include "Platform/Account.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UserDefaults.h"
#include "Prefs/ListColumn.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/PreviewLayout.h"
#include "Prefs/SortKey.h"
#include "Support/OwnThread.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

using S = Prefs::Setting;
using K = Prefs::Kind;
using R = Prefs::Read;
using B = Prefs::Bound;
using W = Prefs::Write;
using P = Prefs::Post;
namespace N = NotificationName;

// Every preference key, once. Settings of kind `other` keep their read and write rules in their
// own accessors below; their keys still come from here.
constexpr Prefs::Key table[] = {
    // setting, property, key, second key, kind, read, fallback, bound, min, max, write, notification, store is sender, post
    {S::showHidden, "showHidden", "showHiddenFiles", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::direct, N::prefsChanged, false, P::onWrite},
    {S::sidebarShowsTree, "sidebarShowsTree", "sidebarShowsTree", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::direct, N::prefsChanged, false, P::onWrite},
    {S::dualPaneAddressBars, "dualPaneAddressBars", "dualPaneAddressBars", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::direct, N::prefsChanged, false, P::onWrite},
    {S::collapsedSidebarSections, "collapsedSidebarSections", "collapsedSidebarSections", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::newFileExtension, "newFileExtension", "newFileExtension", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::validOnly, nullptr, false, P::never},
    {S::foldersFirst, "foldersFirst", "foldersFirst", nullptr, K::boolean, R::converting, 1, B::none, 0, 0, W::direct, N::prefsChanged, false, P::onWrite},
    {S::returnOpens, "returnOpens", "returnOpens", nullptr, K::boolean, R::converting, 1, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::terminal, "terminal", "terminalApp", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::viewMode, "viewMode", "viewMode", nullptr, K::integer, R::converting, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::gridIconSize, "gridIconSize", "gridIconSize", nullptr, K::real, R::converting, 72, B::clamp, 32, 256, W::direct, N::viewOptionsChanged, false, P::onWrite},
    {S::previewWrapLines, "previewWrapLines", "previewWrapLines", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::direct, N::previewWrappingChanged, true, P::whenChanged},
    {S::previewViewMode, "previewViewMode", "previewViewMode", nullptr, K::integer, R::converting, 0, B::within, 0, 1, W::direct, N::previewOptionsChanged, false, P::onWrite},
    {S::previewIconSize, "previewIconSize", "previewIconSize", nullptr, K::real, R::typed, 80, B::clamp, 32, 256, W::normalized, N::previewOptionsChanged, false, P::onWrite},
    {S::previewWindowSize, "previewWindowSize", "previewWindowSize", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::validOnly, nullptr, false, P::never},
    {S::previewBrowserFraction, "previewBrowserFraction", "previewBrowserFraction", nullptr, K::real, R::typed, PreviewLayout::defaultBrowserFraction, B::between, 0, 1, W::validOnly, nullptr, false, P::never},
    {S::previewColumnWidths, "previewColumnWidths", "previewColumnWidths", nullptr, K::other, R::typed, 0, B::within, 64, 320, W::validOnly, nullptr, false, P::never},
    {S::iconViewOptions, "iconViewOptions", IconViewOptions::showsInfoKey, IconViewOptions::folderInfoKey, K::other, R::typed, 0, B::none, 0, 0, W::direct, N::viewOptionsChanged, false, P::onWrite},
    {S::favoritePaths, "favoritePaths", "favoritePaths", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, N::favoritesChanged, false, P::onWrite},
    {S::reopenWindows, "reopenWindows", "reopenWindows", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::openArchivesAsFolders, "openArchivesAsFolders", "openArchivesAsFolders", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::theme, "theme", "theme", nullptr, K::integer, R::converting, 0, B::none, 0, 0, W::direct, N::appearanceChanged, false, P::onWrite},
    {S::density, "density", "density", nullptr, K::integer, R::typed, 1, B::clamp, 0, 2, W::direct, N::appearanceChanged, false, P::onWrite},
    {S::nameTextSize, "nameTextSize", "nameTextSize", nullptr, K::real, R::typed, Prefs::defaultNameTextSize, B::clamp, 11, 16, W::direct, N::appearanceChanged, false, P::onWrite},
    {S::alternatingRows, "alternatingRows", "alternatingRows", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::whenDifferent, N::alternatingRowsChanged, true, P::onWrite},
    {S::showListNameExtensions, "showListNameExtensions", "showListNameExtensions", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::whenDifferent, N::listNamesChanged, true, P::onWrite},
    {S::showIconPreviews, "showIconPreviews", "showIconPreviews", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::direct, N::appearanceChanged, false, P::onWrite},
    {S::verifyCopies, "verifyCopies", "verifyCopies", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::newWindowLocation, "newWindowLocation", "newWindowLocation", "newWindowsAtHome", K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::customWindowFolder, "customWindowFolder", "customWindowFolder", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::toolbarItems, "toolbarItems", "toolbarItems", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::toolbarDisplayMode, "toolbarDisplayMode", "toolbarDisplayMode", nullptr, K::integer, R::converting, 2, B::within, 1, 3, W::normalized, nullptr, false, P::never},
    {S::sortColumn, "sortColumn", "sortColumn", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::sortAscending, "sortAscending", "sortAscending", nullptr, K::boolean, R::typed, 1, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::dockSearch, "dockSearch", "dockSearch", nullptr, K::boolean, R::converting, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::hiddenListColumns, "hiddenListColumns", "hiddenListColumns", "knownListColumns", K::other, R::typed, 0, B::none, 0, 0, W::direct, N::listColumnsChanged, false, P::onWrite},
    {S::lastLocation, "lastLocation", "lastLocation", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    // The colour theme choice, read and written as one by ColorThemeOptions (the theme room).
    {S::colorTheme, "colorTheme", "colorTheme", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::tintWindow, "tintWindow", "tintWindow", nullptr, K::other, R::typed, 1, B::none, 0, 0, W::direct, nullptr, false, P::never},
    {S::language, "language", "AppleLanguages", nullptr, K::other, R::typed, 0, B::none, 0, 0, W::direct, nullptr, false, P::never},
};

// The table is looked up by the setting's value.
constexpr bool tableInOrder()
{
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (static_cast<std::size_t>(table[i].setting) != i)
            return false;
    // The loop alone would accept a table that stops too early, so the length is checked as well.
    // This relies on language being the last setting: a new one goes before it, with its row at
    // the same position.
    return static_cast<std::size_t>(S::language) + 1 == std::size(table);
}
static_assert(tableInOrder());

// The order is the preference: with no terminal chosen, terminalApp() takes the first row that is
// installed, so Konsole wins over XTerm when both are there. The second text is a desktop-file id
// without its ending; "kitty" is looked up as kitty.desktop.
const Prefs::Terminal knownTerminals[] = {
    {QStringLiteral("Ghostty"), QStringLiteral("com.mitchellh.ghostty")},
    {QStringLiteral("Konsole"), QStringLiteral("org.kde.konsole")},
    {QStringLiteral("Console"), QStringLiteral("org.gnome.Console")},
    {QStringLiteral("GNOME Terminal"), QStringLiteral("org.gnome.Terminal")},
    {QStringLiteral("Xfce Terminal"), QStringLiteral("xfce4-terminal")},
    {QStringLiteral("LXTerminal"), QStringLiteral("lxterminal")},
    {QStringLiteral("QTerminal"), QStringLiteral("qterminal")},
    {QStringLiteral("Tilix"), QStringLiteral("com.gexperts.Tilix")},
    {QStringLiteral("Alacritty"), QStringLiteral("Alacritty")},
    {QStringLiteral("kitty"), QStringLiteral("kitty")},
    {QStringLiteral("XTerm"), QStringLiteral("debian-xterm")},
};

QString name(const char* key)
{
    return QString::fromLatin1(key);
}

// The bound of the key applied to a finite number; none when the value is to be replaced by the
// fallback.
std::optional<double> bounded(const Prefs::Key& key, double value)
{
    // Clamping always yields a number, the two other bounds may refuse one. For gridIconSize (32
    // to 256) 20 becomes 32 and 300 becomes 256, but a toolbarDisplayMode of 5 (1 to 3) gives none
    // and the caller takes the fallback 2. B::within includes its ends and B::between does not, so
    // a previewBrowserFraction of exactly 0 or 1 is refused.
    switch (key.bound) {
    case B::none:
        return value;
    case B::clamp:
        // Lower bound first, then the upper one.
        if (value <= key.minimum)
            value = key.minimum;
        if (value > key.maximum)
            value = key.maximum;
        return value;
    case B::within:
        return value >= key.minimum && value <= key.maximum ? std::optional(value) : std::nullopt;
    case B::between:
        return value > key.minimum && value < key.maximum ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

// Tabs and the Unicode space separators count, so a no-break space is trimmed too. Line breaks do
// not: one at the end of a typed extension stays there and makes cleanedExtension() refuse the
// text.
bool isWhiteSpace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// A typed extension cleaned for new files: white space trimmed, one leading "." dropped, at most
// 32 UTF-8 bytes of letters, digits, marks, "-", "_" and "+". None when it cannot be used.
std::optional<QString> cleanedExtension(const QString& typed)
{
    // Works on whole code points, so a letter outside the 16-bit range is judged as one character
    // and not as two surrogates.
    QList<uint> characters = typed.toUcs4();
    while (!characters.isEmpty() && isWhiteSpace(characters.front()))
        characters.removeFirst();
    while (!characters.isEmpty() && isWhiteSpace(characters.back()))
        characters.removeLast();
    // Only one dot goes, and the loop below refuses the others: " .md " becomes "md", while "..md"
    // and "tar.gz" give none. An empty text or a lone "." ends up as an empty extension, which is
    // a valid result and not the same as none.
    if (!characters.isEmpty() && characters.front() == U'.')
        characters.removeFirst();
    for (const char32_t c : characters)
        if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c) && c != U'-' && c != U'_' && c != U'+')
            return std::nullopt;
    QString cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), characters.size());
    // The limit counts encoded bytes, not characters: twenty letters of two bytes each make 40 and
    // are refused.
    if (cleaned.toUtf8().size() > 32)
        return std::nullopt;
    return cleaned;
}

// A path as stored text. A path that is not UTF-8 cannot be stored without turning into another
// path, so it is not stored at all.
std::optional<QString> storablePath(const URL& url)
{
    const std::string path = url.path();
    if (!isValidUTF8(path))
        return std::nullopt;
    return QString::fromStdString(path);
}

URL folderURL(const QString& path)
{
    return URL::fileURL(bytesOf(path), true);
}

// The places to look for desktop files, the user's own folder first, so that a file there wins
// over a system one with the same id. A relative XDG_DATA_HOME is replaced by the default, while
// relative entries of XDG_DATA_DIRS are just dropped: "/opt/share:rel" adds only
// /opt/share/applications.
QStringList applicationFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QString::fromStdString(Account::homeFolder()) + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList folders{dataHome + QStringLiteral("/applications")};
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

// The desktop file of an installed application, found by its desktop-file id.
std::optional<URL> desktopFile(const QString& id, const QStringList& folders)
{
    // The id becomes a file name and may come from stored text, so one with a slash, which would
    // lead to another folder, is turned down before the disk is asked.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& folder : folders) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
        struct stat st {};
        // stat() follows links, so a link to a desktop file counts, while a dangling link or a
        // folder of that name does not and the search goes on in the next folder.
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            return URL::fileURL(path.toStdString());
    }
    return std::nullopt;
}

// The one store of the process. It is set once and not deleted afterwards, so the reference that
// shared() hands out stays valid until the process ends.
Prefs* selected = nullptr;

// The test store's file and folder, removed when the process exits.
std::string testStoreFile;
std::string testStoreFolder;

// The file goes first because rmdir() removes only an empty folder. Neither result is looked at,
// so a test that stored nothing, and so has no file, ends the same way.
void removeTestStore()
{
    // A write still pending would bring the file back after it was removed.
    if (selected)
        selected->defaults().synchronize();
    ::unlink(testStoreFile.c_str());
    ::rmdir(testStoreFolder.c_str());
}

} // namespace

std::span<const Prefs::Key> Prefs::keys()
{
    return table;
}

// A plain index into the table, correct only because tableInOrder() proves at compile time that
// row i describes the setting with value i.
const Prefs::Key& Prefs::key(Setting setting)
{
    return table[static_cast<std::size_t>(setting)];
}

std::span<const Prefs::Terminal> Prefs::terminals()
{
    return knownTerminals;
}

// When no center is passed, the store makes a private one with itself as parent. Notifications of
// such a store reach only those who ask this store for its center.
Prefs::Prefs(std::shared_ptr<UserDefaults> defaults, QString domainName, NotificationCenter* notifications,
             QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_domainName(std::move(domainName)),
      m_notifications(notifications ? notifications : new NotificationCenter(this))
{
}

Prefs::Prefs(std::shared_ptr<UserDefaults> defaults, QString domainName, CenterSource center)
    : m_defaults(std::move(defaults)), m_domainName(std::move(domainName)), m_center(std::move(center))
{
}

Prefs::~Prefs() = default;

// Has to run before the first shared(). Once a store is selected, callers may hold references to
// it and have read values from it, so a second selection ends the program instead of switching
// stores under them.
void Prefs::useApplicationPreferences(CenterSource center)
{
    if (selected)
        qFatal("Prefs::useApplicationPreferences() called when a store is already selected");
    auto defaults = std::make_shared<UserDefaults>(QString::fromLatin1(UserDefaults::applicationDomain));
    selected = new Prefs(std::move(defaults), QString::fromLatin1(UserDefaults::applicationDomain), std::move(center));
}

const QString& Prefs::testPreferencesFolder()
{
    // A fresh folder of our own (mode 0700): a fixed name in a shared temporary folder could be
    // taken, or made unusable, by another user.
    static const QString folder = [] {
        // mkdtemp() writes the final name over the X characters, so it needs the array's own
        // writable buffer, and the same array then holds the name. Being the initializer of a
        // static, this runs once per process.
        QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/VellFilesTestPreferences.XXXXXX"));
        if (!::mkdtemp(path.data()))
            qFatal("Cannot make a private folder for the test preferences in %s: %s",
                   QFile::encodeName(QDir::tempPath()).constData(), std::strerror(errno));
        return QFile::decodeName(path);
    }();
    return folder;
}

const QString& Prefs::testDomain()
{
    // The id is new for each process but fixed within it. shared() asks for the domain more than
    // once, and the store and the file noted for removal must agree. The domain is a full path,
    // which puts the store into the private folder.
    static const QString domain = testPreferencesFolder() + QStringLiteral("/dev.vellfiles.tests.")
                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return domain;
}

// Returns the selected store and, on first use in a program that allows throw-away stores, makes
// the test store. Without that permission an early call ends the program, so a missing selection
// at start shows up at once and does not quietly lead to some other store.
Prefs& Prefs::shared()
{
    if (!selected) {
        if (!ThrowAwayStores::allowed())
            qFatal("Prefs::shared() used before the preferences were selected: the program selects them at start");
        auto defaults = std::make_shared<UserDefaults>(testDomain());
        if (const ThrowAwayStores::Center& center = ThrowAwayStores::center())
            selected = new Prefs(defaults, testDomain(), center);
        else
            selected = new Prefs(defaults, testDomain());
        // The exit handler reads these two names, so they are filled in before it is registered.
        // It is registered on this path only; a store selected by useApplicationPreferences() is
        // left on disk. An exit through abort(), as after qFatal(), does not run the handler.
        testStoreFile = QFile::encodeName(UserDefaults::fileForDomain(testDomain())).toStdString();
        testStoreFolder = QFile::encodeName(testPreferencesFolder()).toStdString();
        std::atexit(removeTestStore);
    }
    return *selected;
}

NotificationCenter& Prefs::notifications() const
{
    // A store made with a center source asks it anew for each use and does not keep the answer, so
    // the source must stay callable for as long as the store posts.
    return m_notifications ? *m_notifications : m_center();
}

QString Prefs::keyName(Setting setting) const
{
    return name(key(setting).key);
}

// The row must name a notification. Rows without one carry Post::never, which keeps the generic
// setters away from here; a new row with a null name has to do the same. Callers write first and
// announce afterwards, so that a listener reading the store gets the new value.
void Prefs::announce(const Key& key)
{
    notifications().post(name(key.notification), key.storeIsSender ? const_cast<Prefs*>(this) : nullptr);
}

bool Prefs::boolValue(Setting setting) const
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::boolean);
    const QVariant v = m_defaults->object(name(k.key));
    if (!v.isValid())
        return k.fallback != 0;
    // A typed setting takes a Boolean or a number and nothing else: text stored for reopenWindows
    // gives its fallback, true. A converting one such as showHidden passes whatever is stored on
    // to toBool().
    if (k.read == Read::typed && UserDefaults::kindOf(v) != UserDefaults::Kind::boolean && !UserDefaults::isNumber(v))
        return k.fallback != 0;
    return UserDefaults::toBool(v);
}

void Prefs::setBoolValue(Setting setting, bool value)
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::boolean);
    // Compares what a reader sees, fallback included, and must come before the write. Turning
    // showListNameExtensions on while nothing is stored neither writes nor posts, because its
    // fallback is already true. previewWrapLines is written even when equal; only its notification
    // is held back.
    const bool before = boolValue(setting);
    if (k.write == Write::whenDifferent && before == value)
        return;
    m_defaults->setBool(name(k.key), value);
    if (k.post == Post::onWrite || (k.post == Post::whenChanged && before != value))
        announce(k);
}

qint64 Prefs::integerValue(Setting setting) const
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::integer);
    const auto fallback = static_cast<qint64>(k.fallback);
    const QVariant v = m_defaults->object(name(k.key));
    if (!v.isValid())
        return fallback;
    qint64 n = 0;
    if (k.read == Read::converting) {
        n = UserDefaults::toInteger(v);
    } else if (UserDefaults::kindOf(v) == UserDefaults::Kind::integer) {
        n = v.toLongLong();
    } else if (UserDefaults::kindOf(v) == UserDefaults::Kind::real && std::trunc(v.toDouble()) == v.toDouble()
               && std::fabs(v.toDouble()) < 9.2e18) {
        // Only whole numbers get here: for density a stored 2.0 gives 2, while 1.5 gives the
        // fallback. The limit just below 2^63, about 9.22e18, keeps the cast in range and also
        // stops infinity, which passes the trunc() test.
        n = static_cast<qint64>(v.toDouble());
    } else {
        return fallback;
    }
    // The bounds are small integers, exact as doubles.
    const auto b = bounded(k, static_cast<double>(std::clamp<qint64>(n, -(qint64(1) << 52), qint64(1) << 52)));
    // An unbounded setting returns n as it was read, not the copy cut to 2^52 for the conversion
    // to double, so a large stored number is not changed.
    if (k.bound == Bound::none)
        return n;
    // A density of -3 is clamped to 0, while a toolbarDisplayMode of 0 lies outside 1 to 3 and
    // gives the fallback 2.
    return b ? static_cast<qint64>(*b) : fallback;
}

void Prefs::setIntegerValue(Setting setting, qint64 value)
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::integer);
    // Only normalized rows are corrected before they are stored: toolbarDisplayMode 9 is stored as
    // 2. A direct row such as density keeps the 9 on disk, and integerValue() brings it down to 2
    // at each read.
    if (k.write == Write::normalized && k.bound != Bound::none) {
        const auto b = bounded(k, static_cast<double>(std::clamp<qint64>(value, -(qint64(1) << 52), qint64(1) << 52)));
        value = b ? static_cast<qint64>(*b) : static_cast<qint64>(k.fallback);
    }
    // The old value is needed only to detect a change, so other rows skip the read. Both sides of
    // the comparison go through integerValue(), so two stored numbers that read as the same result
    // count as no change.
    const qint64 before = k.post == Post::whenChanged ? integerValue(setting) : 0;
    m_defaults->setInteger(name(k.key), value);
    if (k.post == Post::onWrite || (k.post == Post::whenChanged && before != integerValue(setting)))
        announce(k);
}

double Prefs::realValue(Setting setting) const
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::real);
    const QVariant v = m_defaults->object(name(k.key));
    if (!v.isValid() || (k.read == Read::typed && !UserDefaults::isNumber(v)))
        return k.fallback;
    const double d = UserDefaults::toDouble(v);
    // This test has to come before bounded(): NaN fails both comparisons of a clamp and would be
    // returned unchanged as a size.
    if (!std::isfinite(d))
        return k.fallback;
    return bounded(k, d).value_or(k.fallback);
}

void Prefs::setRealValue(Setting setting, double value)
{
    const Key& k = key(setting);
    Q_ASSERT(k.kind == Kind::real);
    QVariant stored = value;
    // A refused value leaves the earlier one in place and posts nothing. Setting
    // previewBrowserFraction to 1 has no effect, since that bound leaves out its ends.
    if (k.write == Write::validOnly && (!std::isfinite(value) || !bounded(k, value)))
        return;
    // previewIconSize set to 10 is stored as 32, and set to infinity as its fallback 80. Direct
    // rows skip this step: gridIconSize 500 is stored as given and read as 256.
    if (k.write == Write::normalized) {
        // A value that is not finite is stored as the fallback, an integer.
        if (std::isfinite(value))
            stored = bounded(k, value).value_or(k.fallback);
        else
            stored = static_cast<qint64>(k.fallback);
    }
    const double before = k.post == Post::whenChanged ? realValue(setting) : 0;
    m_defaults->set(name(k.key), stored);
    if (k.post == Post::onWrite || (k.post == Post::whenChanged && before != realValue(setting)))
        announce(k);
}

QSet<QString> Prefs::collapsedSidebarSections() const
{
    const QStringList list = m_defaults->stringArray(keyName(Setting::collapsedSidebarSections)).value_or(QStringList());
    return QSet<QString>(list.begin(), list.end());
}

void Prefs::setCollapsedSidebarSections(const QSet<QString>& sections)
{
    QStringList list(sections.begin(), sections.end());
    // A set has no fixed order; sorting makes the same sections always give the same stored list.
    list.sort();
    m_defaults->set(keyName(Setting::collapsedSidebarSections), list);
}

QString Prefs::newFileExtension() const
{
    const auto stored = m_defaults->string(keyName(Setting::newFileExtension));
    // Stored text passes the same cleaning as typed text, so whatever the setter would refuse
    // reads as "txt". A stored empty text is a valid choice and stays empty.
    const auto cleaned = stored ? cleanedExtension(*stored) : std::nullopt;
    return cleaned.value_or(QStringLiteral("txt"));
}

void Prefs::setNewFileExtension(const QString& extension)
{
    // An extension that cannot be used is ignored, and the one stored before stays in force.
    if (const auto cleaned = cleanedExtension(extension))
        m_defaults->setString(keyName(Setting::newFileExtension), *cleaned);
}

std::optional<QString> Prefs::terminal() const
{
    return m_defaults->string(keyName(Setting::terminal));
}

void Prefs::setTerminal(const std::optional<QString>& bundleID)
{
    // Removing the key, instead of storing an empty text, makes terminal() return none, so that
    // terminalBundleIDs() starts directly with the known terminals.
    if (bundleID)
        m_defaults->setString(keyName(Setting::terminal), *bundleID);
    else
        m_defaults->remove(keyName(Setting::terminal));
}

PreviewViewMode Prefs::previewViewMode() const
{
    // The number has already been held to 0 to 1 by its row, so list is the answer only if the
    // type itself does not know the value.
    return PreviewViewMode::fromRawValue(integerValue(Setting::previewViewMode)).value_or(PreviewViewMode::list);
}

std::optional<QSizeF> Prefs::previewWindowSize() const
{
    const auto list = m_defaults->array(keyName(Setting::previewWindowSize));
    // The size is stored as a list of width and height. Any other length, or an element that is
    // not a number, counts as no stored size, so no half of a damaged pair is used.
    if (!list || list->size() != 2 || !UserDefaults::isNumber(list->at(0)) || !UserDefaults::isNumber(list->at(1)))
        return std::nullopt;
    const QSizeF size(list->at(0).toDouble(), list->at(1).toDouble());
    return PreviewLayout::validSize(size) ? std::optional(size) : std::nullopt;
}

void Prefs::setPreviewWindowSize(const std::optional<QSizeF>& size)
{
    // Unlike setNewFileExtension(), a size that fails the check does not keep the earlier one: the
    // key is removed and the next read gives none.
    if (size && PreviewLayout::validSize(*size))
        m_defaults->set(keyName(Setting::previewWindowSize), QVariantList{size->width(), size->height()});
    else
        m_defaults->remove(keyName(Setting::previewWindowSize));
}

QMap<QString, double> Prefs::previewColumnWidths() const
{
    const Key& k = key(Setting::previewColumnWidths);
    QMap<QString, double> widths;
    const QVariantMap stored = m_defaults->dictionary(name(k.key)).value_or(QVariantMap());
    // Entries are judged one by one, so a bad width costs only its own column. With the limits 64
    // and 320, a column stored at 200 is kept and one stored at 20 is left out, not raised to 64.
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!UserDefaults::isNumber(it.value()))
            continue;
        const double width = it.value().toDouble();
        if (std::isfinite(width) && bounded(k, width))
            widths.insert(it.key(), width);
    }
    return widths;
}

void Prefs::setPreviewColumnWidths(const QMap<QString, double>& widths)
{
    const Key& k = key(Setting::previewColumnWidths);
    QVariantMap kept;
    for (auto it = widths.begin(); it != widths.end(); ++it)
        if (std::isfinite(it.value()) && bounded(k, it.value()))
            kept.insert(it.key(), it.value());
    // This replaces the whole dictionary: a column missing from widths, or refused above, loses
    // the width stored for it earlier.
    m_defaults->set(name(k.key), kept);
}

IconViewOptions Prefs::iconViewOptions() const
{
    return IconViewOptions::read(*m_defaults);
}

void Prefs::setIconViewOptions(const IconViewOptions& options)
{
    // Saved before the announcement, because the notification carries no options and a listener
    // has to read them from the store.
    options.save(*m_defaults);
    announce(key(Setting::iconViewOptions));
}

std::optional<QStringList> Prefs::favoritePaths() const
{
    return m_defaults->stringArray(keyName(Setting::favoritePaths));
}

void Prefs::setFavoritePaths(const std::optional<QStringList>& paths)
{
    // No list and an empty list are different choices: none removes the key, while an empty list
    // is stored as one.
    if (paths)
        m_defaults->set(keyName(Setting::favoritePaths), *paths);
    else
        m_defaults->remove(keyName(Setting::favoritePaths));
    announce(key(Setting::favoritePaths));
}

NewWindowLocation Prefs::newWindowLocation() const
{
    const Key& k = key(Setting::newWindowLocation);
    // A known text under the newer key decides. A missing or unknown one, such as "Home" with a
    // capital, falls through to the Boolean below. The setter writes only the newer key, and that
    // is enough, since this branch is tried first.
    if (const auto stored = m_defaults->string(name(k.key)))
        if (const auto location = NewWindowLocation::fromRawValue(*stored))
            return *location;
    // The older Boolean choice, read only.
    return m_defaults->boolForKey(name(k.secondKey)) ? NewWindowLocation::home : NewWindowLocation::lastVisited;
}

void Prefs::setNewWindowLocation(NewWindowLocation location)
{
    m_defaults->setString(keyName(Setting::newWindowLocation), location.rawValue());
}

std::optional<URL> Prefs::customWindowFolder() const
{
    const auto stored = m_defaults->string(keyName(Setting::customWindowFolder));
    // Only an absolute path is taken; a stored "Documents" or an empty text reads as none, so that
    // the result never depends on the working folder.
    if (!stored || !stored->startsWith(QLatin1Char('/')))
        return std::nullopt;
    return folderURL(*stored);
}

void Prefs::setCustomWindowFolder(const std::optional<URL>& folder)
{
    // A folder that is not a file location, or whose path is not UTF-8, also clears the earlier
    // choice, just as passing none does.
    const auto path = folder && folder->isFileURL() ? storablePath(*folder) : std::nullopt;
    if (path)
        m_defaults->setString(keyName(Setting::customWindowFolder), *path);
    else
        m_defaults->remove(keyName(Setting::customWindowFolder));
}

std::optional<QStringList> Prefs::toolbarItems() const
{
    return m_defaults->stringArray(keyName(Setting::toolbarItems));
}

void Prefs::setToolbarItems(const std::optional<QStringList>& items)
{
    if (items)
        m_defaults->set(keyName(Setting::toolbarItems), *items);
    else
        m_defaults->remove(keyName(Setting::toolbarItems));
}

QString Prefs::sortColumn() const
{
    const auto stored = m_defaults->string(keyName(Setting::sortColumn));
    // The check is made here and not in setSortColumn(), which stores any text. A text that
    // SortKey does not know therefore stays on disk but reads as sorting by name.
    if (stored && SortKey::fromRawValue(*stored))
        return *stored;
    return SortKey(SortKey::name).rawValue();
}

void Prefs::setSortColumn(const QString& rawValue)
{
    m_defaults->setString(keyName(Setting::sortColumn), rawValue);
}

QSet<QString> Prefs::hiddenListColumns() const
{
    const Key& k = key(Setting::hiddenListColumns);
    // Both lists are needed: from the hidden names alone nobody could tell whether a column
    // missing there was left visible or did not exist yet when the list was written.
    return ListColumn::hidden(m_defaults->stringArray(name(k.key)), m_defaults->stringArray(name(k.secondKey)));
}

void Prefs::setHiddenListColumns(const QSet<QString>& columns)
{
    const Key& k = key(Setting::hiddenListColumns);
    QStringList hidden(columns.begin(), columns.end());
    hidden.sort();
    QStringList known;
    for (ListColumn column : ListColumn::allCases())
        known.append(column.rawValue());
    // Both lists are written before the one announcement. A listener called between the two writes
    // would combine the new hidden columns with the old known ones.
    m_defaults->set(name(k.key), hidden);
    m_defaults->set(name(k.secondKey), known);
    announce(k);
}

std::optional<URL> Prefs::lastLocation() const
{
    const auto stored = m_defaults->string(keyName(Setting::lastLocation));
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return folderURL(*stored);
}

void Prefs::setLastLocation(const std::optional<URL>& folder)
{
    // A path that cannot be stored clears the last location. Keeping the previous one would later
    // reopen a folder that was not the last.
    const auto path = folder ? storablePath(*folder) : std::nullopt;
    if (path)
        m_defaults->setString(keyName(Setting::lastLocation), *path);
    else
        m_defaults->remove(keyName(Setting::lastLocation));
}

QString Prefs::language() const
{
    // The program's own domain only, never a list inherited from elsewhere.
    const QVariant v = m_defaults->persistentDomain(m_domainName).value(keyName(Setting::language));
    if (UserDefaults::kindOf(v) != UserDefaults::Kind::array)
        return {};
    const QVariantList list = v.toList();
    if (list.isEmpty())
        return {};
    // One element that is not text spoils the whole list: "de" followed by a number gives an empty
    // language, not "de". In a good list the first entry counts.
    for (const QVariant& element : list)
        if (UserDefaults::kindOf(element) != UserDefaults::Kind::string)
            return {};
    return list.front().toString();
}

void Prefs::setLanguage(const QString& language)
{
    // The empty text is what language() returns for no choice, so writing it back removes the key.
    // A choice is stored as a list of one, since language() accepts nothing but a list.
    if (language.isEmpty())
        m_defaults->remove(keyName(Setting::language));
    else
        m_defaults->set(keyName(Setting::language), QStringList{language});
}

QStringList Prefs::terminalBundleIDs() const
{
    // The chosen id comes first and may appear again among the known rows. firstInstalled() stops
    // at the first hit, so a repeat matters only when the chosen one is not installed, and then
    // just costs another search.
    QStringList ids;
    if (const auto chosen = terminal())
        ids.append(*chosen);
    for (const Terminal& row : knownTerminals)
        ids.append(row.bundleID);
    return ids;
}

QCoro::Task<std::optional<URL>> Prefs::terminalApp() const
{
    // The list is built before the search starts and handed over by value, so the search itself
    // does not read the store.
    return firstInstalled(terminalBundleIDs());
}

QCoro::Task<std::optional<URL>> Prefs::firstInstalled(QStringList bundleIDs)
{
    // The captures are filled here, before the work is handed to OwnThread, so the environment is
    // read by the caller and the work owns both lists. What is left for it are the disk lookups,
    // which may be slow.
    auto work = [ids = std::move(bundleIDs), folders = applicationFolders()]() -> std::optional<URL> {
        // The order of the ids decides before the order of the folders: the first id found in a
        // system folder beats a second id found in the user's own.
        for (const QString& id : ids)
            if (auto file = desktopFile(id, folders))
                return file;
        return std::nullopt;
    };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<QSet<QString>> Prefs::installed(QStringList bundleIDs)
{
    auto work = [ids = std::move(bundleIDs), folders = applicationFolders()] {
        QSet<QString> found;
        // Goes through the whole list instead of stopping at a hit. The result is a set, so an id
        // passed twice appears once, and ids that are not installed are simply absent.
        for (const QString& id : ids)
            if (desktopFile(id, folders))
                found.insert(id);
        return found;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
