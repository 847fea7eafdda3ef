#pragma once

#include "Model/FileEntry.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace vf {

// Presents the program's own preview panel for one pane's single selected item: the panel
// follows that pane's selection while it is open and closes when the pane navigates or the
// selection is no longer one item. Main thread only.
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

    protected:
        ~Owner() = default;
    };

    // The panel on screen.
    class Panel {
    public:
        virtual ~Panel() = default;
        virtual void showEntry(const FileEntry& entry) = 0;
        // Brings the panel forward beside `window`; false when it could not be shown.
        virtual bool present(QWidget* window) = 0;
        virtual void hide() = 0;
        // Called when the user closes the panel (its window, or its close keys).
        std::function<void()> onClosed;
    };
    using MakePanel = std::function<std::unique_ptr<Panel>()>;

    // A coordinator without a panel maker previews nothing.
    explicit PreviewCoordinator(MakePanel makePanel = {});
    ~PreviewCoordinator();

    // The pane whose item the panel shows, none while closed.
    const QObject* ownerID() const { return m_owner.data(); }
    // The shown entry, set while the panel is open.
    const std::optional<FileEntry>& content() const noexcept { return m_content; }
    Panel* panel() const noexcept { return m_panel.get(); }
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

private:
    void panelClosed();
    // Nothing is open any more; the owner it was open for while that still exists.
    Owner* forgetOwner();

    MakePanel m_makePanel;
    std::unique_ptr<Panel> m_panel;
    QPointer<QObject> m_owner;
    Owner* m_ownerInterface = nullptr;
    std::int64_t m_revision = 0;
    std::optional<FileEntry> m_content;
};

} // namespace vf
