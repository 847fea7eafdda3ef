#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace vf {

class NewFileExtensionField;
class NewWindowFolderSettings;
class Prefs;
class PrefToggle;
class SettingsFocus;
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
    };

    GeneralSettings(Parts parts, SettingsFocus& focus, QWidget* parent = nullptr);

    bool returnOpens() const noexcept { return m_returnOpens; }
    QComboBox* returnKeyPicker() const noexcept { return m_returnKey; }
    PrefToggle* hiddenFilesToggle() const noexcept { return m_hiddenFiles; }
    PrefToggle* quickSearchToggle() const noexcept { return m_quickSearch; }
    NewFileExtensionField* extensionField() const noexcept { return m_extension; }
    NewWindowFolderSettings* newWindowFolder() const noexcept { return m_newWindowFolder; }
    UpdatesSection* updatesSection() const noexcept { return m_updates; }

private:
    void chooseReturnKey(bool opens);
    void setQuickSearch(bool on);

    Parts m_parts;
    bool m_returnOpens = false;
    QComboBox* m_returnKey = nullptr;
    PrefToggle* m_hiddenFiles = nullptr;
    PrefToggle* m_quickSearch = nullptr;
    NewFileExtensionField* m_extension = nullptr;
    NewWindowFolderSettings* m_newWindowFolder = nullptr;
    UpdatesSection* m_updates = nullptr;
};

} // namespace vf
