#pragma once

#include "AppUpdates/AppUpdateResult.h"
#include "AppUpdates/InstalledApp.h"
#include "Platform/URL.h"

#include <QIcon>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;

namespace vf {

class BusyIndicator;

// One line of the App Updates sheet: an application's icon, name and installed version, and the
// outcome of its check as a coloured symbol, a sentence and at most two buttons. Main thread only.
class AppUpdateRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 56;

    // The desktop's software centre: the handler of appstream: addresses.
    struct SoftwareCentre {
        QString name;
        std::function<void(const QUrl& address)> open;
    };
    // What the buttons do; the sheet gives them.
    struct Openers {
        // Starts the application of a desktop entry.
        std::function<void(const URL& entry)> launch;
        // Shows a file in its folder: an AppImage is never run from here.
        std::function<void(const URL& file)> reveal;
        // A release page, in the web browser.
        std::function<void(const QUrl& page)> openPage;
        std::optional<SoftwareCentre> softwareCentre;
    };

    // In its checking state, named after the file.
    explicit AppUpdateRow(const URL& url, QWidget* parent = nullptr);

    // The application's facts, once read.
    void setDetails(const InstalledApp& app);
    void setIcon(const QIcon& icon);
    // Leaves the checking state (or an earlier result) for this one.
    void showResult(const AppUpdateResult& result, const InstalledApp& app, const Openers& openers);

    void performAction();
    // The release page in the web browser, or the release notes the system's data gave in a
    // small window of their own.
    void openNotes();

    const URL& url() const noexcept { return m_url; }
    const QString& name() const noexcept { return m_name; }
    QLabel* nameLabel() const noexcept { return m_nameLabel; }
    QLabel* versionLabel() const noexcept { return m_version; }
    QLabel* status() const noexcept { return m_status; }
    QLabel* symbol() const noexcept { return m_symbol; }
    QLabel* iconView() const noexcept { return m_icon; }
    BusyIndicator* spinner() const noexcept { return m_spinner; }
    QPushButton* action() const noexcept { return m_action; }
    QPushButton* notes() const noexcept { return m_notes; }
    // The window of release notes, once opened.
    QDialog* notesWindow() const noexcept { return m_notesWindow; }
    // The symbol last shown; empty while checking.
    const QString& symbolName() const noexcept { return m_symbolName; }

private:
    void set(const QString& sentence, const QString& symbol, const QColor& tint);
    void updateAccessibleName();

    URL m_url;
    QString m_name;
    QString m_symbolName;
    QLabel* m_icon;
    QLabel* m_nameLabel;
    QLabel* m_version;
    QLabel* m_status;
    QLabel* m_symbol;
    BusyIndicator* m_spinner;
    QPushButton* m_action;
    QPushButton* m_notes;
    std::function<void()> m_perform;
    QUrl m_notesPage;
    QString m_notesText;
    QString m_notesVersion;
    QDialog* m_notesWindow = nullptr;
    std::function<void(const QUrl&)> m_openPage;
};

} // namespace vf
