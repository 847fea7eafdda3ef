#pragma once

#include "Platform/MimeApplications.h"
#include "Platform/URL.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace vf {

class Prefs;
class SettingsFocus;

// One application that can be the terminal: its desktop-file id as stored (without ".desktop")
// and the name to show for it. Value.
struct TerminalApplication {
    QString bundleID;
    QString name;
    bool operator==(const TerminalApplication&) const = default;

    // The application of a desktop entry file, when the system's own reader knows the file by its
    // id (it lies in an applications folder and no other entry of that id shadows it). Nothing is
    // copied or registered: a file elsewhere is no application to choose. Blocking.
    static std::optional<TerminalApplication> entry(const std::string& path,
                                                    const MimeApplications::Environment& environment);
    // The same off the main thread.
    static QCoro::Task<std::optional<TerminalApplication>> read(URL url);
    // The installed application of that id, off the main thread; none for an empty id.
    static QCoro::Task<std::optional<TerminalApplication>> installed(QString bundleID);
};

// The settings window's Terminal pane: which terminal Open in Terminal uses. "Automatic"
// removes the choice; the known terminals are offered where installed or chosen, any other
// installed entry can be picked from disk. Lookups run off the main thread and land only while
// the pane shows and nothing newer was chosen. Main thread only.
class TerminalSettings final : public QWidget {
    Q_OBJECT
public:
    // `shortcut` gives a command's live shortcut as shown, empty without one.
    TerminalSettings(Prefs& preferences, std::function<QString(const QString& commandID)> shortcut,
                     SettingsFocus& focus, QWidget* parent = nullptr);

    const QString& selection() const noexcept { return m_selection; }
    const QSet<QString>& installedTerminals() const noexcept { return m_installed; }
    QComboBox* picker() const noexcept { return m_picker; }
    QPushButton* otherButton() const noexcept { return m_other; }
    QLabel* captionLabel() const noexcept { return m_caption; }
    // The chooser while it is open.
    QFileDialog* chooser() const noexcept { return m_chooser; }
    // The refusal alert while it shows.
    QMessageBox* refusal() const noexcept { return m_refusal; }

    // The caption for the known terminals' names and Open in Terminal's shortcut.
    static QString caption(const QString& shortcut);

Q_SIGNALS:
    void installedChanged();
    void selectedNameChanged();
    // A picked entry's check ended: applied, refused, or dropped for a newer choice.
    void choiceChecked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void chooseEntry(int index);
    void other();
    void picked(const QString& path);
    void lookUpName();
    void refuse();
    static QCoro::Task<void> findInstalled(QPointer<TerminalSettings> self, int shown);
    static QCoro::Task<void> findName(QPointer<TerminalSettings> self, int shown, QString selection);
    static QCoro::Task<void> check(QPointer<TerminalSettings> self, int shown, int serial, URL url);

    Prefs& m_preferences;
    std::function<QString(const QString&)> m_shortcut;
    QString m_selection;
    QSet<QString> m_installed;
    std::optional<QString> m_selectedName;
    std::optional<URL> m_pendingChoice;
    // Raised on every new pick and every choice, so a check that started earlier lands nowhere.
    int m_pendingSerial = 0;
    // Raised each time the pane comes on screen or leaves it: what was asked for before is void.
    int m_shown = 0;
    QComboBox* m_picker = nullptr;
    QPushButton* m_other = nullptr;
    QLabel* m_caption = nullptr;
    QPointer<QFileDialog> m_chooser;
    QPointer<QMessageBox> m_refusal;
};

} // namespace vf
