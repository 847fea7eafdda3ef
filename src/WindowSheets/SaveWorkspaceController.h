#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vf {

class Workspaces;

// The sheet that saves a window's tabs and panes under a name. It shows what will be saved (a
// row per tab, a cell per pane), proposes a name, and turns Save into Replace when a workspace of
// that name (ignoring case) is stored. Main thread only.
class SaveWorkspaceController final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    // Tabs past these are counted, not shown.
    static constexpr std::size_t shownTabs = 6;

    // One pane as the tab list shows it.
    struct Pane {
        QString name;   // the folder's display name
        QString path;   // its tilde path, the cell's tooltip
        QIcon icon;
        qint64 mode = 0;   // the view-mode number
    };
    using Tab = std::vector<Pane>;
    // Captures the window's tabs now and stores them under the name (as stored, when one is).
    using Save = std::function<void(const QString& name)>;

    SaveWorkspaceController(Workspaces& workspaces, std::vector<Tab> tabs, const QString& proposedName, Save save,
                            QWidget* parent = nullptr);

    QLineEdit* nameField() const noexcept { return m_name; }
    QLabel* note() const noexcept { return m_note; }
    QPushButton* saveButton() const noexcept { return m_saveButton; }
    QWidget* tabList() const noexcept { return m_tabList; }

    // The button and the note follow the name.
    void nameChanged();
    // Saves and closes; a blank name only beeps.
    void save();
    void cancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeTabList();
    QWidget* row(const Tab& tab);

    Workspaces& m_workspaces;
    std::vector<Tab> m_tabs;
    Save m_save;
    QLineEdit* m_name;
    QLabel* m_note;
    QPushButton* m_saveButton;
    QWidget* m_tabList = nullptr;
};

} // namespace vf
