#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vf {

class Updates;

// The "Updates" section of the settings' General pane: the automatic check and installation
// toggles, the version and Check Now; in a copy that cannot update itself, one line saying why.
// Both toggles are read from the updater once, when the section is built. Main thread only.
class UpdatesSection final : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesSection(Updates& updates, QWidget* parent = nullptr);

    // The program's short version, "?" when it has none.
    static QString shortVersion();

    bool checks() const noexcept { return m_checks; }
    bool downloads() const noexcept { return m_downloads; }
    // None without an updater.
    QCheckBox* checksToggle() const noexcept { return m_checksToggle; }
    QCheckBox* downloadsToggle() const noexcept { return m_downloadsToggle; }
    QLabel* versionLabel() const noexcept { return m_version; }
    QPushButton* checkNowButton() const noexcept { return m_checkNow; }
    // The text shown in place of the rows; none with an updater.
    QLabel* unavailableLabel() const noexcept { return m_unavailable; }

private:
    void setChecks(bool on);
    void setDownloads(bool on);

    Updates& m_updates;
    bool m_checks = false;
    bool m_downloads = false;
    QCheckBox* m_checksToggle = nullptr;
    QCheckBox* m_downloadsToggle = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_checkNow = nullptr;
    QLabel* m_unavailable = nullptr;
};

} // namespace vf
