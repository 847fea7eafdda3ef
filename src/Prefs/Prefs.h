#pragma once

#include "Platform/URL.h"
#include "Prefs/IconViewOptions.h"
#include "Prefs/NewWindowLocation.h"
#include "Prefs/PreviewTextSettings.h"
#include "Prefs/PreviewViewMode.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vf {

class NotificationCenter;
class UserDefaults;

// The program's preferences: every setting is a typed property over the user defaults, with its
// key, default, validation and change notification declared once in keys(). Nothing is cached:
// two stores over the same defaults always agree. Main thread only.
class Prefs final : public QObject, public PreviewTextSettings {
    Q_OBJECT
public:
    enum class Setting {
        showHidden, sidebarShowsTree, dualPaneAddressBars, collapsedSidebarSections, newFileExtension,
        foldersFirst, returnOpens, terminal, viewMode, gridIconSize, previewWrapLines, previewViewMode,
        previewIconSize, previewWindowSize, previewBrowserFraction, previewColumnWidths, iconViewOptions,
        favoritePaths, reopenWindows, openArchivesAsFolders, theme, density, nameTextSize, alternatingRows,
        showListNameExtensions, showIconPreviews, verifyCopies, newWindowLocation, customWindowFolder,
        toolbarItems, toolbarDisplayMode, sortColumn, sortAscending, dockSearch, hiddenListColumns,
        lastLocation, colorTheme, tintWindow, language,
    };
    // The value's kind for the generic accessors; `other` settings have accessors of their own.
    enum class Kind { boolean, integer, real, other };
    // converting: the defaults' own conversion of whatever is stored; typed: only a stored value
    // of the kind counts (a Boolean or a number for Booleans, a number for numbers).
    // Either way an absent or unusable value reads as the fallback.
    enum class Read { converting, typed };
    // clamp: into [minimum, maximum]; within: the fallback outside [minimum, maximum];
    // between: the fallback outside the open interval (minimum, maximum).
    enum class Bound { none, clamp, within, between };
    // direct: stored as given; whenDifferent: stored only when it differs from the current read;
    // normalized: the read rule applied first; validOnly: a value outside the bound is ignored.
    enum class Write { direct, whenDifferent, normalized, validOnly };
    // onWrite: after every write; whenChanged: only when the read value changed.
    enum class Post { never, onWrite, whenChanged };

    struct Key {
        Setting setting;
        const char* property;
        const char* key;
        const char* secondKey;  // the other key of a two-key setting, or nullptr
        Kind kind;
        Read read;
        double fallback;
        Bound bound;
        double minimum;
        double maximum;
        Write write;
        const char* notification;  // nullptr: posts nothing
        bool storeIsSender;
        Post post;
    };
    static std::span<const Key> keys();
    static const Key& key(Setting setting);

    struct Terminal {
        QString name;
        QString bundleID;  // its desktop-file id
    };

    static constexpr double defaultNameTextSize = 13;

    // A store over the given defaults. A null center gives the store a private one.
    Prefs(std::shared_ptr<UserDefaults> defaults, QString domainName, NotificationCenter* notifications = nullptr,
          QObject* parent = nullptr);
    ~Prefs() override;

    // The center a selected store posts on, asked when it first posts: the program selects its
    // store before the center can exist.
    using CenterSource = std::function<NotificationCenter&()>;

    // Selects the application's store (its own defaults domain, posting on `center`). Called once at
    // start, before anything reads shared(); a second call, or one after shared() made the test
    // store, stops the program.
    static void useApplicationPreferences(CenterSource center);
    // The selected store. Without a selection it stops the process, unless throw-away stores are
    // allowed (tests): then a throw-away store in a private temporary file removed at exit.
    static Prefs& shared();
    // A private folder made for this process, "<temp>/VellFilesTestPreferences.XXXXXX", and,
    // inside it, "dev.vellfiles.tests.<UUID>".
    static const QString& testPreferencesFolder();
    static const QString& testDomain();

    UserDefaults& defaults() const { return *m_defaults; }
    const QString& domainName() const noexcept { return m_domainName; }
    NotificationCenter& notifications() const override;
    static std::span<const Terminal> terminals();

    // Generic access by the key table, for settings of kind boolean, integer and real.
    bool boolValue(Setting setting) const;
    void setBoolValue(Setting setting, bool value);
    qint64 integerValue(Setting setting) const;
    void setIntegerValue(Setting setting, qint64 value);
    double realValue(Setting setting) const;
    void setRealValue(Setting setting, double value);

    bool showHidden() const { return boolValue(Setting::showHidden); }
    void setShowHidden(bool v) { setBoolValue(Setting::showHidden, v); }
    bool sidebarShowsTree() const { return boolValue(Setting::sidebarShowsTree); }
    void setSidebarShowsTree(bool v) { setBoolValue(Setting::sidebarShowsTree, v); }
    bool dualPaneAddressBars() const { return boolValue(Setting::dualPaneAddressBars); }
    void setDualPaneAddressBars(bool v) { setBoolValue(Setting::dualPaneAddressBars, v); }
    QSet<QString> collapsedSidebarSections() const;
    void setCollapsedSidebarSections(const QSet<QString>& sections);
    QString newFileExtension() const;
    void setNewFileExtension(const QString& extension);
    bool foldersFirst() const { return boolValue(Setting::foldersFirst); }
    void setFoldersFirst(bool v) { setBoolValue(Setting::foldersFirst, v); }
    bool returnOpens() const { return boolValue(Setting::returnOpens); }
    void setReturnOpens(bool v) { setBoolValue(Setting::returnOpens, v); }
    std::optional<QString> terminal() const;
    void setTerminal(const std::optional<QString>& bundleID);
    qint64 viewMode() const { return integerValue(Setting::viewMode); }
    void setViewMode(qint64 v) { setIntegerValue(Setting::viewMode, v); }
    double gridIconSize() const { return realValue(Setting::gridIconSize); }
    void setGridIconSize(double v) { setRealValue(Setting::gridIconSize, v); }
    bool previewWrapLines() const override { return boolValue(Setting::previewWrapLines); }
    void setPreviewWrapLines(bool v) override { setBoolValue(Setting::previewWrapLines, v); }
    PreviewViewMode previewViewMode() const;
    void setPreviewViewMode(PreviewViewMode mode) { setIntegerValue(Setting::previewViewMode, mode.rawValue()); }
    double previewIconSize() const { return realValue(Setting::previewIconSize); }
    void setPreviewIconSize(double v) { setRealValue(Setting::previewIconSize, v); }
    std::optional<QSizeF> previewWindowSize() const;
    void setPreviewWindowSize(const std::optional<QSizeF>& size);
    double previewBrowserFraction() const { return realValue(Setting::previewBrowserFraction); }
    void setPreviewBrowserFraction(double v) { setRealValue(Setting::previewBrowserFraction, v); }
    QMap<QString, double> previewColumnWidths() const;
    void setPreviewColumnWidths(const QMap<QString, double>& widths);
    IconViewOptions iconViewOptions() const;
    void setIconViewOptions(const IconViewOptions& options);
    std::optional<QStringList> favoritePaths() const;
    void setFavoritePaths(const std::optional<QStringList>& paths);
    bool reopenWindows() const { return boolValue(Setting::reopenWindows); }
    void setReopenWindows(bool v) { setBoolValue(Setting::reopenWindows, v); }
    bool openArchivesAsFolders() const { return boolValue(Setting::openArchivesAsFolders); }
    void setOpenArchivesAsFolders(bool v) { setBoolValue(Setting::openArchivesAsFolders, v); }
    qint64 theme() const { return integerValue(Setting::theme); }
    void setTheme(qint64 v) { setIntegerValue(Setting::theme, v); }
    qint64 density() const { return integerValue(Setting::density); }
    void setDensity(qint64 v) { setIntegerValue(Setting::density, v); }
    double nameTextSize() const { return realValue(Setting::nameTextSize); }
    void setNameTextSize(double v) { setRealValue(Setting::nameTextSize, v); }
    bool alternatingRows() const { return boolValue(Setting::alternatingRows); }
    void setAlternatingRows(bool v) { setBoolValue(Setting::alternatingRows, v); }
    bool showListNameExtensions() const { return boolValue(Setting::showListNameExtensions); }
    void setShowListNameExtensions(bool v) { setBoolValue(Setting::showListNameExtensions, v); }
    bool showIconPreviews() const { return boolValue(Setting::showIconPreviews); }
    void setShowIconPreviews(bool v) { setBoolValue(Setting::showIconPreviews, v); }
    bool verifyCopies() const { return boolValue(Setting::verifyCopies); }
    void setVerifyCopies(bool v) { setBoolValue(Setting::verifyCopies, v); }
    NewWindowLocation newWindowLocation() const;
    void setNewWindowLocation(NewWindowLocation location);
    std::optional<URL> customWindowFolder() const;
    void setCustomWindowFolder(const std::optional<URL>& folder);
    std::optional<QStringList> toolbarItems() const;
    void setToolbarItems(const std::optional<QStringList>& items);
    qint64 toolbarDisplayMode() const { return integerValue(Setting::toolbarDisplayMode); }
    void setToolbarDisplayMode(qint64 v) { setIntegerValue(Setting::toolbarDisplayMode, v); }
    QString sortColumn() const;
    void setSortColumn(const QString& rawValue);
    bool sortAscending() const { return boolValue(Setting::sortAscending); }
    void setSortAscending(bool v) { setBoolValue(Setting::sortAscending, v); }
    bool dockSearch() const { return boolValue(Setting::dockSearch); }
    void setDockSearch(bool v) { setBoolValue(Setting::dockSearch, v); }
    QSet<QString> hiddenListColumns() const;
    void setHiddenListColumns(const QSet<QString>& columns);
    std::optional<URL> lastLocation() const;
    void setLastLocation(const std::optional<URL>& folder);
    // The program's own language choice; "" follows the system.
    QString language() const;
    void setLanguage(const QString& language);

    // The chosen terminal (even an empty one) first, then every known terminal; duplicates stay.
    QStringList terminalBundleIDs() const;
    // The first installed terminal of terminalBundleIDs().
    QCoro::Task<std::optional<URL>> terminalApp() const;
    // The desktop file of the first id whose application is installed (its .desktop file is in
    // the XDG applications folders). Reads the disk on a thread of its own.
    static QCoro::Task<std::optional<URL>> firstInstalled(QStringList bundleIDs);
    static QCoro::Task<QSet<QString>> installed(QStringList bundleIDs);

private:
    // The store posts on the center of `center`, asked when first needed.
    Prefs(std::shared_ptr<UserDefaults> defaults, QString domainName, CenterSource center);

    void announce(const Key& key);
    QString keyName(Setting setting) const;

    std::shared_ptr<UserDefaults> m_defaults;
    QString m_domainName;
    QPointer<NotificationCenter> m_notifications;  // null: the one of m_center
    CenterSource m_center;
};

} // namespace vf
