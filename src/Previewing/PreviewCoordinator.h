#pragma once

#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Previewing/PreviewAction.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace vf {

class PreviewCommandTarget;
class PreviewSession;

// Presents the program's own preview panel for one pane's single selected item: the panel
// follows that pane's selection while it is open and closes when the pane navigates or the
// selection is no longer one item. It also carries out the panel's four actions, only while
// what they were taken for is still shown and still on disk. Main thread only.
class PreviewProviderContent;

class PreviewCoordinator final {
public:
    // The pane a preview is for.
    class Owner {
    public:
        // The pane as a QObject: the coordinator holds it weakly through this.
        virtual QObject* ownerObject() = 0;
        virtual std::vector<FileEntry> selectedEntries() const = 0;
        virtual std::int64_t navigationRevision() const = 0;
        // The window the panel belongs to; none while the pane has none.
        virtual QWidget* ownerWindow() = 0;
        // Gives the keyboard focus back to the pane.
        virtual void focusOwner() = 0;
        // The applications folders the pane lists as one.
        virtual ApplicationsFolders applicationFolders() const = 0;
        // Open of a folder in the panel: the pane goes there.
        virtual void openFolder(const URL& folder) = 0;
        // Show in VellFiles: the pane shows the item selected in its folder.
        virtual void reveal(const URL& item) = 0;

    protected:
        ~Owner() = default;
    };

    // The panel on screen.
    class Panel {
    public:
        virtual ~Panel() = default;
        // A panel without a session of its own shows the entry itself.
        virtual void showEntry(const FileEntry& entry) = 0;
        // The session the panel's browser shows, none for a panel without a browser; the
        // coordinator makes it show every entry.
        virtual PreviewSession* session() { return nullptr; }
        // Fetches the files of server and container copies for the actions; none without a browser.
        virtual PreviewProviderContent* providerContent() { return nullptr; }
        // Brings the panel forward beside `window` (and the keyboard focus into its browser when
        // it shows one); false when it could not be shown.
        virtual bool present(QWidget* window) = 0;
        virtual void hide() = 0;
        // Called when the user closes the panel (its window, or its close keys).
        std::function<void()> onClosed;
    };
    using MakePanel = std::function<std::unique_ptr<Panel>()>;

    // What the actions reach outside the panel; an absent function leaves its action undone.
    struct Services {
        CopyProviders copies;
        // Whether hidden files are listed (the preference, read at every show).
        std::function<bool()> showHidden;
        // Hands a file to the desktop through the guarded opener (never runs programs).
        std::function<void(const URL& file, QWidget* window)> openFile;
        // Puts files on the clipboard as a copy.
        std::function<void(const std::vector<URL>& files)> copyFiles;
        // Puts text on the clipboard (the program's own clipboard record follows).
        std::function<void(const QString& text)> copyText;
    };

    // A coordinator without a panel maker previews nothing.
    explicit PreviewCoordinator(MakePanel makePanel = {}, Services services = {});
    ~PreviewCoordinator();

    // The pane whose item the panel shows, none while closed.
    const QObject* ownerID() const { return m_owner.data(); }
    // The shown entry, set while the panel is open.
    const std::optional<FileEntry>& content() const noexcept { return m_content; }
    Panel* panel() const noexcept { return m_panel.get(); }
    const Services& services() const noexcept { return m_services; }
    // Hands the panel over (to be left alone at exit); the coordinator makes another when needed.
    std::unique_ptr<Panel> releasePanel();

    // Shows one entry for `from` in the panel (made on first use); with `present` the panel is
    // brought forward.
    void show(const FileEntry& entry, Owner& from, bool present);
    // Closes the panel, forgets its owner and gives the focus back to the owner.
    void close();
    // The owner goes: a panel open for it closes, without handing the focus back.
    void forget(Owner& owner);
    // While the panel is open for `owner`: follows its single selected entry, or closes when the
    // navigation changed or the selection is not exactly one item.
    void selectionChanged(Owner& owner);
    // Carries out one action of the panel's browser; nothing when the owner navigated, the panel
    // closed or moved on, or the target no longer matches the disk.
    void perform(PreviewAction action, const PreviewCommandTarget& target);
    // Open or Copy of an archive member, on the file extracted for it: under the same checks as
    // perform(); Open goes through the guarded opener, so an extracted program is never run.
    void performExported(PreviewAction action, const PreviewCommandTarget& target, const URL& file);

private:
    void panelClosed();
    // Nothing is open any more; the owner it was open for while that still exists.
    Owner* forgetOwner();

    MakePanel m_makePanel;
    Services m_services;
    std::unique_ptr<Panel> m_panel;
    QPointer<QObject> m_owner;
    Owner* m_ownerInterface = nullptr;
    std::int64_t m_revision = 0;
    std::optional<FileEntry> m_content;
};

} // namespace vf
