#pragma once

#include "Platform/URL.h"
#include "Trash/Trash.h"
#include "Window/FolderNotice.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vf {

class BrowserServices;
class NoticeBar;
class Pane;
struct Notification;
struct RemoteServer;

// What a window's notice bar needs of its window.
class WindowNoticesHost {
public:
    virtual bool isClosed() const = 0;
    // The bar over the panes; none once the window's page is gone.
    virtual NoticeBar* noticeBar() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    // Whether a pane is still one of the window's.
    virtual bool holds(const Pane* pane) const = 0;
    // Shows a folder in a pane (none: the active one), recording history, selecting `select` once listed.
    virtual void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) = 0;
    // Connects a lost server again and shows `folder` of it listed afresh.
    virtual void reconnect(const RemoteServer& server, const URL& folder) = 0;

protected:
    ~WindowNoticesHost() = default;
};

// The one notice over a window's panes, by precedence: the active pane's pending opening (with
// Cancel), the program's notice, the notice of the folder the active pane shows. Main thread only.
class WindowNotices final : public QObject {
    Q_OBJECT
public:
    WindowNotices(WindowNoticesHost& host, BrowserServices& services);

    // Counts every disk's trash; the window asks it over a trash folder.
    std::function<QCoro::Task<std::vector<Trash::Contents>>()> trashContents = &Trash::contents;

    // Shows the active pane's pending opening in the bar; false (nothing changed) when it has
    // none with a notice.
    bool showPendingOpening();
    // The pending opening's notice, else the folder's own, else no notice.
    void refreshOpeningNotice();
    // The notice over the active pane's folder `url`: a pending opening keeps the bar; else the
    // folder's own notice, else none, and for a trash folder the other disks' trash once counted.
    void updateNotice(const URL& url);
    // The bar hides unless the program's notice takes it.
    void hideNotice();
    // A notice about the program rather than the folder (a note about the keyring, say): it
    // stays over the panes, before any notice of the folder, until its button is pressed.
    void showProgramNotice(QString symbol, QString text, QString button);
    bool hasProgramNotice() const noexcept { return m_programNotice.has_value(); }
    // Takes the program's notice away, as its button does.
    void hideProgramNotice();
    // The notice over the active pane while an archive it asked for opens, with Stop once it
    // unpacks; none: the opening ended.
    void showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop);
    // A container copy could not read a folder: the Try Again notice over the active pane's
    // folder when the failed folder is that folder or lies below it.
    void containerCopyProblem(const Notification& notification);

    // The message of a copy problem (userInfo "folder", "message" and optionally "copyRoot")
    // when it concerns the folder `shown`: the failed folder is `shown` or lies below it, and a
    // named copy root is one of `roots`. None for a malformed notification.
    static std::optional<QString> copyProblemOver(const QVariantMap& userInfo, const URL& shown,
                                                  std::span<const std::optional<URL>> roots);

private:
    struct ProgramNotice {
        QString symbol;
        QString text;
        QString button;
    };
    // Puts the program's notice in the bar; false when there is none.
    bool showKeptNotice();
    void show(const FolderNotice& notice, const URL& over);
    void carryOut(const FolderNotice::Action& action, const URL& over);
    static QCoro::Task<void> countTrashes(QPointer<WindowNotices> self, URL folder);

    WindowNoticesHost& m_host;
    BrowserServices& m_services;
    std::optional<ProgramNotice> m_programNotice;
};

} // namespace vf
