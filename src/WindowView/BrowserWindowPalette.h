#pragma once

#include "Model/FileEntry.h"
#include "Palette/CommandPalette.h"
#include "Palette/PaletteItem.h"
#include "Platform/Cancel.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"
#include "Platform/URL.h"
#include "Prefs/SettingID.h"
#include "WindowView/WindowPanesHost.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserViewController;
class Destination;
class Pane;
class ShortcutStore;
class VellFilesCommand;

// What the command palette needs of its window, besides its panes.
class BrowserWindowPaletteHost : public virtual WindowPanesHost {
public:
    // Sends a pane (none: the active one) to a destination, selecting `select` once listed.
    virtual void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                          bool countVisit) = 0;
    // Who performs a command of `owner` in the window, and whether it would now.
    virtual CommandResponder* commandTarget(CommandOwner owner) = 0;
    virtual bool validateCommand(CommandOwner owner, CommandItem& item) = 0;
    // Whether the inspector and the sidebar are collapsed now.
    virtual bool isInspectorCollapsed() const = 0;
    virtual bool isSidebarCollapsed() const = 0;
    // The workspace the window belongs to: that of the first open tab of its group that has one.
    virtual std::optional<QString> workspaceName() const = 0;

protected:
    ~BrowserWindowPaletteHost() = default;
};

// The window's command palette: opening and closing it over the window, the rows it ranks (the
// folder's items, visited folders, places, workspaces, commands and settings) and the palette's
// hooks while the user types (file-index hits, typed paths). Rows hold the palette weakly and
// check again, when chosen, what they were built for. Main thread only.
class BrowserWindowPalette final : public QObject {
public:
    // A hit of the file index with its entry and ranking score.
    struct Hit {
        FileEntry entry;
        int score = 0;
    };
    // Answers a request in words with at most `limit` hits; none while no index exists.
    using Understand = std::function<QCoro::Task<std::optional<std::vector<Hit>>>(QString text, int limit)>;

    static constexpr std::size_t visitedLimit = 400;
    static constexpr int indexLimit = 30;

    // Command rows show the shortcuts in effect in `shortcuts` (none: the defaults).
    BrowserWindowPalette(BrowserWindowPaletteHost& host, BrowserServices& services, const ShortcutStore* shortcuts);
    ~BrowserWindowPalette() override;

    CommandPalette& commandPalette() noexcept { return m_palette; }
    // The Command Palette command: opens the palette with fresh rows, or closes it when shown.
    void showCommandPalette();
    // Opens a typed path in the active pane once located: a folder itself, anything else (a
    // missing path too) in its enclosing folder, selecting an item that exists. Dropped when
    // the window or the pane is gone or the pane moved on meanwhile.
    void go(const URL& toPath);

    // Every row, in the palette's order, no folder twice.
    std::vector<PaletteItem> paletteItems();
    std::vector<PaletteItem> workspaceItems();
    std::vector<PaletteItem> commandItems();
    // Every catalogue entry; the active pane's folder settings only for a loaded folder that
    // may keep its own presentation.
    std::vector<PaletteItem> settingItems();

    // The file index's answer to requests in words; none until the index answers them.
    Understand understand;
    // Rows of index hits for typed text: only for two characters or more not starting with "/"
    // or "~".
    static QCoro::Task<std::vector<PaletteItem>> indexItems(QPointer<BrowserWindowPalette> self, QString text,
                                                           CancelToken token);
    static bool looksUpIndex(const QString& text);
    // Every late row for typed text: the typed-path rows, the index rows, then the content rows.
    static QCoro::Task<std::vector<PaletteItem>> lateRows(QPointer<BrowserWindowPalette> self, QString text,
                                                          CancelToken token);
    static constexpr int contentLimit = 8;
    // The row of one index hit; `word` is the text highlighted in its title.
    PaletteItem indexRow(const FileEntry& entry, int score, const QString& word);

    // The boost of the visited folder at `position`.
    static int visitedBoost(std::size_t position);

    // One command row, or none when the command is unavailable now. `title` and `shortcut`
    // default to the registry's.
    std::optional<PaletteItem> paletteCommand(const VellFilesCommand& command, const std::optional<QString>& title,
                                              const QString& subtitle, const std::optional<QString>& shortcut,
                                              const QStringList& keywords, const std::vector<URL>& selection);

private:
    // Gathers the command rows with the selection they were built for.
    struct PaletteCommands {
        BrowserWindowPalette& palette;
        std::vector<URL> selection;
        std::vector<PaletteItem> rows;
        void add(const VellFilesCommand& command, const std::optional<QString>& title = std::nullopt,
                 const std::optional<QString>& shortcut = std::nullopt, const QStringList& keywords = {});
    };
    // A setting row chosen: View Options ones for the pane they were made for, if it still shows
    // that folder; the others through the container's showSetting.
    static void showSetting(QPointer<BrowserWindowPalette> self, QPointer<BrowserViewController> browser,
                            std::int64_t revision, SettingID id, SettingsPage page);
    static QCoro::Task<void> locateAndGo(QPointer<BrowserWindowPalette> self, const void* pane, std::int64_t revision,
                                         URL url);
    // Sends the active pane to a folder (standardized), selecting `select`; history recorded.
    static void open(QPointer<BrowserWindowPalette> self, const URL& folder, std::optional<URL> select);
    PaletteItem ownRow(const QString& title, const QString& id, const QString& symbol, std::function<void()> run) const;

    BrowserWindowPaletteHost& m_host;
    BrowserServices& m_services;
    const ShortcutStore* m_shortcuts;
    CommandPalette m_palette;
};

} // namespace vf
