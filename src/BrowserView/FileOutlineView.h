#pragma once

#include "Views/ClickToRename.h"

#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class QMenu;

namespace vf {

// The list of a pane. Knows nothing of files: it turns keys into the pane's callbacks. A double
// click opens (never renames or expands); Qt's own editing and type-select are off.
class FileOutlineView final : public QTreeView {
    Q_OBJECT
public:
    explicit FileOutlineView(QWidget* parent = nullptr);

    std::function<void(const QString&)> onType;
    std::function<bool()> onBackspace;
    // Whether Backspace is the list's own now (it edits the filter), not the window's Back key.
    std::function<bool()> keepsBackspace;
    std::function<bool()> onEscape;
    std::function<void()> onReturn;
    std::function<void()> onSpace;
    std::function<bool()> onTab;
    // A second plain click on the name of the only selected row (a child row too), after the
    // double-click interval; given the row's name index.
    std::function<void(const QModelIndex& index)> onNameClick;
    // Builds the context menu for the selection a context click left; none shows nothing.
    std::function<QMenu*()> contextMenu;

    const ClickToRename& clickToRename() const noexcept { return m_clickToRename; }

    // Closes an editor of the view without committing it (the rename was cancelled elsewhere).
    void closeEditorUncommitted(QWidget* editor) { closeEditor(editor, QAbstractItemDelegate::NoHint); }

    // Row height from the density preference (0, 1, 2) and the name text size.
    static int rowHeight(qint64 density, double nameTextSize);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::optional<int> renamableRow(const QMouseEvent& event) const;
    // The row's place from the top of the list, rows of expanded folders counted; none when hidden.
    std::optional<int> visualRow(const QModelIndex& index) const;
    // Up, Down, Home, End, Page Up and Page Down, without Control.
    void moveSelection(QKeyEvent* event);
    // Gives a list without a current row (after a new listing) the selection's top row as its
    // current one, for the keys to start from; with no selection, the first row when asked.
    void startAtSelection(bool orFirstRow);

    ClickToRename m_clickToRename;
    QPersistentModelIndex m_renameCandidate;
    QPoint m_pressPosition;
};

} // namespace vf
