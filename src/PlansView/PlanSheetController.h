#pragma once

#include "Plans/PlanExecutor.h"
#include "Plans/PlanGenerator.h"
#include "Plans/PlanModel.h"
#include "PlansView/PlanSheetFacts.h"
#include "Platform/URL.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class FileCommands;
class UndoManager;
struct PlanSheetWidgets;

// The "Ask VellFiles" sheet: the user describes a change to some items in words, reviews the
// plan the generator makes of it step by step, switches steps off and on (dependent steps go
// with them) and applies the enabled ones as one undoable change. It reads the disk only for
// facts about the plan's destinations. Main thread only.
class PlanSheetController final : public QObject {
    Q_OBJECT
public:
    using Outcome = PlanExecutor::Outcome;

    struct Phase {
        enum class Kind { prompt, planning, review, failed, applying };
        Kind kind = Kind::prompt;
        Plan plan;                 // review and applying
        QString message;           // failed
        QStringList suggestions;   // failed: example requests

        static Phase with(Kind kind, Plan plan = {});
        static Phase failure(QString message, QStringList suggestions);
    };

    // How plans are made and applied; the program's generator and file commands unless a test
    // brings its own.
    struct Planner {
        std::function<QCoro::Task<Plan>(PlanGenerator::Request)> generate;
        std::function<QStringList(const std::vector<PlanItem>&)> suggestions;
        std::function<QCoro::Task<Outcome>(Plan, QString actionName, UndoManager*)> apply;
        static Planner system(FileCommands& files);
    };

    static constexpr int width = 680;
    static constexpr int height = 540;
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 420;
    // Longer requests are cut: the rules' patterns grow with the square of the length.
    static constexpr int instructionLimit = 2000;

    // `undo` is held weakly.
    PlanSheetController(std::vector<URL> urls, URL baseFolder, UndoManager* undo, FileCommands& files,
                        QObject* parent = nullptr);
    PlanSheetController(std::vector<URL> urls, URL baseFolder, UndoManager* undo, Planner planner,
                        QObject* parent = nullptr);
    ~PlanSheetController() override;

    // Runs once when the sheet ends: the outcome of an apply (with its failures after Done), or
    // none when it was cancelled.
    std::function<void(std::optional<Outcome>)> completion;

    // The sheet's content, built on first use.
    QWidget* view();
    const PlanSheetWidgets& widgets();
    // Shows the content as a window-modal sheet on the window (standing alone when the window
    // cannot take one) and hands the controller to it: it goes when the sheet closes.
    QDialog* present(QWidget* window);
    QDialog* sheet() const { return m_sheet; }
    // Reads the items, then plans `instruction` at once when it is not empty.
    void start(std::optional<QString> instruction = std::nullopt);

    const Phase& phase() const noexcept { return m_phase; }
    const std::vector<URL>& urls() const noexcept { return m_urls; }
    const URL& baseFolder() const noexcept { return m_base; }
    const std::vector<PlanItem>& items() const noexcept { return m_items; }
    const PlanSheetFacts& facts() const noexcept { return m_facts; }
    // What the list shows: the plan's steps, then its excluded steps.
    const std::vector<PlanStep>& rows() const noexcept { return m_rows; }

    // Actions of the controls.
    void generate();
    void useSuggestion(const QString& title);
    void cancel();
    // Apply, or Done after an apply with failures: what the button does now.
    void applyOrDone();
    void apply();
    void done();
    // A row's check box.
    void toggle(int stepID, bool on);

private:
    void loadView();
    void connectControls();
    void render();
    void resetControls();
    void renderPrompt();
    void renderPlanning();
    void renderReview(const Plan& plan);
    void renderFailed(const QString& message, const QStringList& suggestions);
    void renderApplying(const Plan& plan);
    void updateFooter(const Plan& plan);
    void showSuggestions(const QStringList& suggestions, const QString& title);
    void appendSuggestions(const QStringList& suggestions, const QString& title);
    void showRows(std::vector<PlanStep> rows);
    void finish(std::optional<Outcome> outcome);
    void updatePlanButton();
    // Apply follows the field while a plan is reviewed: a request changed since its plan was
    // made must be planned before anything is applied.
    void updateApplyButton();
    bool requestChanged() const;

    static QCoro::Task<void> load(QPointer<PlanSheetController> self, std::optional<QString> instruction);
    static QCoro::Task<void> plan(QPointer<PlanSheetController> self, std::uint64_t generation,
                                  PlanGenerator::Request request);
    static QCoro::Task<void> applyPlan(QPointer<PlanSheetController> self, Plan plan);
    void failed(const std::exception_ptr& error);

    Phase m_phase;
    std::vector<URL> m_urls;
    PlanSheetFacts m_facts;
    URL m_base;
    QPointer<UndoManager> m_undo;
    Planner m_planner;
    std::vector<PlanItem> m_items;
    bool m_itemsLoaded = false;
    bool m_generateWhenLoaded = false;
    // The current planning request; an answer of any other is dropped.
    std::uint64_t m_generation = 0;
    // The request, trimmed, that the reviewed plan was made from.
    QString m_planned;
    std::vector<PlanStep> m_rows;
    std::unique_ptr<PlanSheetWidgets> m_widgets;
    // The view's root: the presented sheet owns it, else this controller does.
    QPointer<QWidget> m_root;
    QPointer<QDialog> m_sheet;
    // After an apply with failures: what Done hands on.
    std::optional<Outcome> m_pendingOutcome;
    bool m_finished = false;
};

} // namespace vf
