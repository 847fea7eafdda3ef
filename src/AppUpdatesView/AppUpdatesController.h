#pragma once

#include "AppUpdates/AppUpdateCheck.h"
#include "AppUpdatesView/AppUpdateRow.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDialog>
#include <QIcon>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vf {

// The sheet that checks the selected applications for updates: a row per application with its
// outcome, and a summary under the title. It reads their facts, asks Flatpak and the package
// lists once for all of them, then runs at most four checks at a time. Closing it cancels what
// still runs; nothing it shows outlives it. Main thread only.
class AppUpdatesController final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 520;
    static constexpr std::size_t checksAtOnce = 4;
    static constexpr int listLimit = 364;

    // The work the sheet runs; tests give their own.
    struct Steps {
        std::function<QCoro::Task<std::vector<InstalledApp>>(std::vector<URL> urls)> read;
        std::function<QCoro::Task<AppUpdateCheck::Lookups>(std::vector<InstalledApp> apps)> lookUp;
        std::function<QCoro::Task<AppUpdateResult>(InstalledApp app, AppUpdateCheck::Lookups lookups, CancelToken token)>
            check;
        // The application's own icon (a desktop entry's Icon=); none keeps the generic one.
        std::function<QCoro::Task<std::optional<QIcon>>(std::string path)> icon;
        // The handler of appstream: addresses, when the desktop has one.
        std::function<QCoro::Task<std::optional<AppUpdateRow::SoftwareCentre>>()> softwareCentre;
        AppUpdateRow::Openers openers;
    };
    // The program's own: the real checks, entries started by their Exec lines, pages in the web
    // browser, and AppImages shown by `reveal`.
    static Steps liveSteps(std::function<void(const URL&)> reveal,
                           std::function<QCoro::Task<std::optional<QIcon>>(std::string path)> icon);

    AppUpdatesController(std::vector<URL> urls, Steps steps, QWidget* parent = nullptr);
    ~AppUpdatesController() override;

    // Cancels the checks and closes the sheet: Done, Return and Escape.
    void closeSheet();
    // Records one result and shows it in its row and the summary.
    void showResult(const AppUpdateResult& result, std::size_t index);

    const std::vector<AppUpdateRow*>& rows() const noexcept { return m_rows; }
    const std::vector<std::optional<AppUpdateResult>>& results() const noexcept { return m_results; }
    QLabel* summary() const noexcept { return m_summary; }
    QScrollArea* list() const noexcept { return m_list; }
    QPushButton* doneButton() const noexcept { return m_done; }
    // Checks started and not finished.
    std::size_t checksRunning() const noexcept { return m_running; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> run(QPointer<AppUpdatesController> self, Steps steps, std::vector<URL> urls, CancelToken token);
    static QCoro::Task<void> runCheck(QPointer<AppUpdatesController> self, Steps steps, InstalledApp app,
                                      AppUpdateCheck::Lookups lookups, CancelToken token, std::size_t index);
    static QCoro::Task<void> readIcon(QPointer<AppUpdateRow> row, Steps steps, std::string path);
    void showDetails(std::vector<InstalledApp> apps);
    void startChecks(AppUpdateCheck::Lookups lookups);
    void startNext();
    void checkFinished(std::size_t index, const AppUpdateResult& result);
    void updateSummary();
    QWidget* makeList();

    std::vector<URL> m_urls;
    Steps m_steps;
    std::vector<std::optional<InstalledApp>> m_apps;
    std::vector<AppUpdateRow*> m_rows;
    std::vector<std::optional<AppUpdateResult>> m_results;
    AppUpdateCheck::Lookups m_lookups;
    QLabel* m_summary = nullptr;
    QScrollArea* m_list = nullptr;
    QPushButton* m_done = nullptr;
    CancelSource m_cancel;
    bool m_started = false;
    std::size_t m_next = 0;
    std::size_t m_running = 0;
};

} // namespace vf
