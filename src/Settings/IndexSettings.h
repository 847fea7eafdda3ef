#pragma once

#include "Settings/IndexFacade.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vf {

class SettingsFocus;

// The settings window's Search & Index pane: what the file index is doing and covers, a way to
// rebuild it, and the search syntax it understands. It changes no preference. While shown it
// reads the index's phase once a second; hidden, it reads nothing. Main thread only.
class IndexSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds pollInterval {1000};

    IndexSettings(IndexFacade index, SettingsFocus& focus, QWidget* parent = nullptr);

    // The status line of a phase; the count is used in the ready phase only.
    static QString statusText(const IndexWorker::Phase& phase, std::int64_t itemCount);

    // The model row's text for its state.
    static QString modelStateText(const OnDeviceModelFacade::State& state);

    // Reads the index's phase into the status line, and the model's state into its row.
    void refresh();
    // Asks before a download starts; the answer comes later (the question is window-modal).
    void askToDownload();
    // Takes a folder the user picked; a folder without the model is told in an alert.
    void chooseModelFolder(const QString& folder);

    QLabel* statusLabel() const noexcept { return m_status; }
    QLabel* modelLabel() const noexcept { return m_model; }
    QPushButton* downloadButton() const noexcept { return m_download; }
    QPushButton* chooseFolderButton() const noexcept { return m_chooseFolder; }
    QPushButton* rebuildButton() const noexcept { return m_rebuild; }
    const QTimer& pollTimer() const noexcept { return m_poll; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addIndex(SettingsFocus& focus);
    void addAccess(SettingsFocus& focus);
    void addSyntax(SettingsFocus& focus);
    void addModel();

    IndexFacade m_index;
    QLabel* m_status = nullptr;
    QPushButton* m_rebuild = nullptr;
    QLabel* m_model = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_chooseFolder = nullptr;
    QTimer m_poll;
};

} // namespace vf
