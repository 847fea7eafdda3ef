#pragma once

#include "Settings/FileViewer.h"
#include "Settings/IndexFacade.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vf {

class NewFileExtensionField;
class NewWindowFolderSettings;
class LanguageSection;
class Prefs;
class PrefToggle;
class SettingsFocus;
class ShortcutStore;
class ThemeAppearance;
class Updates;
class UpdatesSection;

// The settings window's General pane: one form whose rows write through to the preferences the
// moment they change. Every row carries the anchor of its setting. Main thread only.
class GeneralSettings final : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        Prefs* preferences = nullptr;
        ThemeAppearance* theme = nullptr;
        Updates* updates = nullptr;
        // Shows (true) or hides the quick-search tray icon; the program's own.
        std::function<void(bool)> quickSearch;
        // The live shortcut of a command ("Ctrl+Shift+."); empty without one.
        std::function<QString(const QString& commandID)> shortcut;
        // The file index the Search & Index pane shows.
        IndexFacade index;
        // The menu commands' shortcuts, which the Shortcuts pane edits; required.
        ShortcutStore* shortcuts = nullptr;
        // The folder of the shipped translations; none offers English alone.
        QString translations;
        // Quits the program and starts it again; the language section's "Restart Now".
        std::function<void()> relaunch;
    };

    GeneralSettings(Parts parts, SettingsFocus& focus, QWidget* parent = nullptr);

    LanguageSection* languageSection() const noexcept { return m_language; }
    bool returnOpens() const noexcept { return m_returnOpens; }
    QComboBox* returnKeyPicker() const noexcept { return m_returnKey; }
    PrefToggle* hiddenFilesToggle() const noexcept { return m_hiddenFiles; }
    PrefToggle* quickSearchToggle() const noexcept { return m_quickSearch; }
    NewFileExtensionField* extensionField() const noexcept { return m_extension; }
    NewWindowFolderSettings* newWindowFolder() const noexcept { return m_newWindowFolder; }
    UpdatesSection* updatesSection() const noexcept { return m_updates; }
    QPushButton* installToolButton() const noexcept { return m_installTool; }
    bool isFileViewer() const noexcept { return m_isFileViewer; }
    QCheckBox* fileViewerToggle() const noexcept { return m_fileViewerToggle; }
    QLabel* fileViewerProblem() const noexcept { return m_fileViewerProblem; }
    // The desktop's answer has been shown at least once.
    bool fileViewerRead() const noexcept { return m_fileViewerRead; }

Q_SIGNALS:
    void fileViewerShown();

private:
    void addBrowsing(QVBoxLayout& form, SettingsFocus& focus);
    void addFileBrowser(QVBoxLayout& form, SettingsFocus& focus);
    void addCommandLine(QVBoxLayout& form, SettingsFocus& focus);
    void chooseReturnKey(bool opens);
    void setQuickSearch(bool on);
    static QCoro::Task<void> readFileViewer(QPointer<GeneralSettings> self);
    static QCoro::Task<void> switchFileViewer(QPointer<GeneralSettings> self, bool on);
    void showFileViewer(const FileViewer::State& state);

    Parts m_parts;
    LanguageSection* m_language = nullptr;
    bool m_returnOpens = false;
    QComboBox* m_returnKey = nullptr;
    PrefToggle* m_hiddenFiles = nullptr;
    PrefToggle* m_quickSearch = nullptr;
    NewFileExtensionField* m_extension = nullptr;
    NewWindowFolderSettings* m_newWindowFolder = nullptr;
    UpdatesSection* m_updates = nullptr;
    QPushButton* m_installTool = nullptr;
    bool m_isFileViewer = false;
    bool m_fileViewerRead = false;
    QWidget* m_fileViewer = nullptr;
    QCheckBox* m_fileViewerToggle = nullptr;
    QLabel* m_fileViewerProblem = nullptr;
};

} // namespace vf
