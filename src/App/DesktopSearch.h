#pragma once

#include "Palette/DockSearchItems.h"
#include "Palette/PaletteItem.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vf {

class AppDelegate;

// The quick search's rows answered to the desktop's own search: GNOME Shell's search providers
// (org.gnome.Shell.SearchProvider2) and KRunner (org.kde.krunner1) ask the running program over
// the session bus, under a name of its own that it takes only when free. The text they send is
// only ever matched: it never becomes a path that is opened or a command that is run; a result
// is acted on only by an id this program gave out. Main thread only.
class DesktopSearch final : public QObject {
public:
    static constexpr char serviceName[] = "dev.vellfiles.VellFiles.SearchProvider";
    static constexpr char providerPath[] = "/dev/vellfiles/VellFiles/SearchProvider";
    static constexpr char runnerPath[] = "/dev/vellfiles/VellFiles/Runner";
    // Rows in one answer: the shell shows a few, KRunner a page.
    static constexpr std::size_t resultLimit = 20;
    // Characters of the typed text kept; the desktop sends what is typed, a search never needs more.
    static constexpr qsizetype queryLimit = 256;
    // Ids remembered for the metas and the activation that follow an answer.
    static constexpr std::size_t rememberedLimit = 400;

    enum class Registration {
        owned,   // the program serves the name
        taken,   // another program (another start of this one) holds it
        noBus,
        failed,
    };

    struct Result {
        QString id;
        PaletteItem item;
    };

    explicit DesktopSearch(AppDelegate& delegate, QDBusConnection connection = QDBusConnection::sessionBus());
    ~DesktopSearch() override;

    Registration registerService();
    bool isRegistered() const noexcept { return m_registered; }
    void close();
    QDBusConnection& connection() noexcept { return m_connection; }

    // The text searched for the desktop's terms: joined by spaces, control characters dropped,
    // trimmed and cut at queryLimit.
    static QString query(const QStringList& terms);

    // The ranked rows for the text, as the quick search ranks them, with the ids they are given.
    QCoro::Task<std::vector<Result>> search(QString text);
    // A result given out and still remembered; none for any other id.
    const PaletteItem* item(const QString& id) const;
    // What the desktop shows of a result: its title, the row's subtitle, the icon's name.
    struct Shown {
        QString title;
        QString description;
        QString iconName;
    };
    static Shown shown(const PaletteItem& item);
    // Acts on a result as the quick search does: a file is shown selected in its folder, anything
    // else runs as its row does. False for an id not given out (or forgotten).
    bool activate(const QString& id);
    // The text searched in a browser window, as the quick search's "Search for" row does.
    void searchInWindow(const QString& text);

private:
    QPointer<AppDelegate> m_delegate;
    QDBusConnection m_connection;
    DockSearchItems::Actions m_actions;
    std::deque<Result> m_given;
    std::unique_ptr<QObject> m_provider;
    std::unique_ptr<QObject> m_runner;
    CancelSource m_cancel;
    bool m_registered = false;
    bool m_objectsRegistered = false;
    std::uint64_t m_next = 0;
};

// One match of KRunner's Match: id, text, icon name, type, relevance and properties.
struct RunnerMatch {
    QString id;
    QString text;
    QString iconName;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
// One of KRunner's actions: id, text, icon name.
struct RunnerAction {
    QString id;
    QString text;
    QString iconName;
};

QDBusArgument& operator<<(QDBusArgument& argument, const RunnerMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerMatch& match);
QDBusArgument& operator<<(QDBusArgument& argument, const RunnerAction& action);
const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerAction& action);

// GNOME Shell's side: the answers come once the index has answered, as delayed replies.
class ShellSearchProvider final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    explicit ShellSearchProvider(DesktopSearch& search);

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetInitialResultSet(const QStringList& terms, const QDBusMessage& message);
    Q_SCRIPTABLE QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms,
                                                   const QDBusMessage& message);
    Q_SCRIPTABLE QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    Q_SCRIPTABLE void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp,
                                     const QDBusMessage& message);
    Q_SCRIPTABLE void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    void answer(const QStringList& terms, const QDBusMessage& message);
    DesktopSearch& m_search;
};

// KRunner's side.
class RunnerSearchProvider final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    explicit RunnerSearchProvider(DesktopSearch& search);

    // KRunner's match types: a possible match, and one whose title is the typed text.
    static constexpr int possibleMatch = 30;
    static constexpr int exactMatch = 100;

public Q_SLOTS:
    Q_SCRIPTABLE QList<vf::RunnerAction> Actions();
    Q_SCRIPTABLE QList<vf::RunnerMatch> Match(const QString& query, const QDBusMessage& message);
    Q_SCRIPTABLE void Run(const QString& matchId, const QString& actionId, const QDBusMessage& message);

private:
    DesktopSearch& m_search;
};

} // namespace vf

Q_DECLARE_METATYPE(vf::RunnerMatch)
Q_DECLARE_METATYPE(vf::RunnerAction)
