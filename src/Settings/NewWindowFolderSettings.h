#pragma once

#include "Platform/URL.h"
#include "Prefs/NewWindowLocation.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace vf {

class MiddleElidedLabel;
class Prefs;

// Where new windows open: where the user left off, home or a custom folder chosen in a folder
// dialog that does not block the program. Each choice is stored at once. Main thread only.
class NewWindowFolderSettings final : public QWidget {
    Q_OBJECT
public:
    explicit NewWindowFolderSettings(Prefs& preferences, QWidget* parent = nullptr);

    NewWindowLocation choice() const noexcept { return m_choice; }
    const std::optional<URL>& folder() const noexcept { return m_folder; }
    QComboBox* picker() const noexcept { return m_picker; }
    // Shown only for "Custom folder".
    QWidget* folderRow() const noexcept { return m_folderRow; }
    QLabel* folderCaption() const noexcept { return m_caption; }
    MiddleElidedLabel* folderPath() const noexcept { return m_path; }
    QPushButton* chooseButton() const noexcept { return m_choose; }
    // The dialog "Choose Folder…" opened, while it is open.
    QFileDialog* dialog() const noexcept { return m_dialog; }

private:
    void choose(NewWindowLocation location);
    void chooseFolder();
    void chosen(const QString& path);
    void showChoice();

    Prefs& m_preferences;
    NewWindowLocation m_choice;
    std::optional<URL> m_folder;
    QComboBox* m_picker = nullptr;
    QWidget* m_folderRow = nullptr;
    MiddleElidedLabel* m_path = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_caption = nullptr;
    QPointer<QFileDialog> m_dialog;
};

} // namespace vf
