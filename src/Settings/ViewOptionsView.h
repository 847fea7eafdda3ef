#pragma once

#include "Prefs/IconViewOptions.h"
#include "Prefs/ListColumn.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace vf {

class FolderViewOptions;
class Prefs;
class SettingsFocus;

// A one-line text cut in the middle when it does not fit, shown as plain text.
class MiddleElidedLabel final : public QWidget {
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    const QString& text() const noexcept { return m_text; }
    void setText(const QString& text);
    // What is drawn at the present width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The View Options form: the followed folder's view, sort and icon size (through the options
// model), then the icon and list options every window shares, written straight to the
// preferences. Its setting rows are marked for the window's focus. Main thread only.
class ViewOptionsView final : public QWidget {
    Q_OBJECT
public:
    ViewOptionsView(FolderViewOptions& folderOptions, SettingsFocus& focus, QWidget* parent = nullptr);
    ~ViewOptionsView() override;

    FolderViewOptions& folderOptions() const noexcept { return m_folderOptions; }

    QWidget* folderSection() const noexcept { return m_folderSection; }
    MiddleElidedLabel* folderName() const noexcept { return m_folderName; }
    QComboBox* viewPicker() const noexcept { return m_viewPicker; }
    QComboBox* sortPicker() const noexcept { return m_sortPicker; }
    QCheckBox* ascendingToggle() const noexcept { return m_ascending; }
    QPushButton* useAsDefaultsButton() const noexcept { return m_useAsDefaults; }
    QPushButton* resetButton() const noexcept { return m_reset; }
    QSlider* iconSizeSlider() const noexcept { return m_iconSize; }
    QCheckBox* itemInfoToggle() const noexcept { return m_itemInfo; }
    QComboBox* folderInfoPicker() const noexcept { return m_folderInfo; }
    QCheckBox* iconPreviewsToggle() const noexcept { return m_previews; }
    QCheckBox* alternatingRowsToggle() const noexcept { return m_alternatingRows; }
    QCheckBox* nameExtensionsToggle() const noexcept { return m_nameExtensions; }
    QCheckBox* columnToggle(ListColumn column) const;

private:
    void build(SettingsFocus& focus);
    void buildFolder(QVBoxLayout& form, SettingsFocus& focus);
    void buildIcons(QVBoxLayout& form, SettingsFocus& focus);
    void buildColumns(QVBoxLayout& form, SettingsFocus& focus);
    void showFolder();
    void showOptions();
    void showColumns();
    void setOptions(const IconViewOptions& options);

    FolderViewOptions& m_folderOptions;
    Prefs& m_preferences;
    IconViewOptions m_options;
    bool m_previewsOn = true;
    bool m_alternatingRowsOn = false;
    bool m_showNameExtensions = true;
    QSet<QString> m_hiddenColumns;

    QWidget* m_folderSection = nullptr;
    MiddleElidedLabel* m_folderName = nullptr;
    QComboBox* m_viewPicker = nullptr;
    QComboBox* m_sortPicker = nullptr;
    QCheckBox* m_ascending = nullptr;
    QPushButton* m_useAsDefaults = nullptr;
    QPushButton* m_reset = nullptr;
    QSlider* m_iconSize = nullptr;
    QWidget* m_iconSizeRow = nullptr;
    QCheckBox* m_itemInfo = nullptr;
    QComboBox* m_folderInfo = nullptr;
    QWidget* m_folderInfoRow = nullptr;
    QCheckBox* m_previews = nullptr;
    QCheckBox* m_alternatingRows = nullptr;
    QCheckBox* m_nameExtensions = nullptr;
    std::map<int, QCheckBox*> m_columns;
};

} // namespace vf
