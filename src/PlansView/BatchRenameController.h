#pragma once

#include "Copies/CopyProviders.h"
#include "Plans/PlanExecutor.h"
#include "Plans/PlanModel.h"
#include "Plans/RenameRules.h"
#include "Platform/Alert.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace vf {

class ElidedLabel;
class OperationLog;
class PlanListView;
class RenameRuleControls;
class UndoManager;

// The sheet that renames several items by one rule: the rule's controls, a live preview of every
// rename and of every one that can't be made, and Rename, which applies the previewed plan as one
// undoable change kept in the history. Previews are computed off the main thread, a burst of
// edits computing one; a late result of an older preview is dropped. Main thread only.
class BatchRenameController final : public QDialog {
    Q_OBJECT
public:
    // The plan's apply: plan, action name, undo name, undo manager, copies, history.
    using Apply = std::function<QCoro::Task<PlanExecutor::Outcome>(Plan, QString, std::optional<QString>, UndoManager*,
                                                                   CopyProviders, OperationLog*)>;
    using Preview = std::expected<Plan, RenameRules::Problem>;

    // The pause after an edit before its preview is computed.
    static constexpr std::chrono::milliseconds debounce {120};
    // The most failure sentences the alert after applying lists.
    static constexpr int failuresShown = 5;

    // Builds the sheet and starts reading the items. Without `apply`, the plan executor's.
    BatchRenameController(std::vector<URL> urls, URL baseFolder, UndoManager* undo, CopyProviders copies,
                          OperationLog* history, Apply apply = {}, QWidget* parent = nullptr);
    ~BatchRenameController() override;

    // Called once, after the sheet went, with where the items are now (also when some failed).
    std::function<void(std::vector<URL>)> onApplied;

    // Shows the sheet on the widget's window (on its own when that window can't take one); it
    // deletes itself when it ends.
    void present(QWidget* window);

    // Reads the controls into the rules and, once the items were read, starts a preview: at once
    // with `now`, else after the pause. Nothing while applying.
    void update(bool now);
    // Applies the previewed plan; nothing while applying or without a rename to make.
    void apply();
    // Ends the sheet unless it is applying (Escape, the Cancel button).
    void cancel();
    void reject() override;

    // The alert after applying with failures: the first few sentences, one per line.
    static Alert failureAlert(const std::vector<QString>& failures);
    // "Rename 3 Items": the title, and the name of the undo step.
    static QString renameItemsTitle(std::int64_t count);

    const std::vector<URL>& urls() const noexcept { return m_urls; }
    const std::vector<PlanItem>& items() const noexcept { return *m_items; }
    const RenameRules& rules() const noexcept { return m_rules; }
    const std::optional<Plan>& plan() const noexcept { return m_plan; }
    // The preview's rows: the plan's steps, then those it refused.
    const std::vector<PlanStep>& rows() const noexcept;
    bool isApplying() const noexcept { return m_isApplying; }

    RenameRuleControls& controls() const { return *m_controls; }
    ElidedLabel* summary() const { return m_summary; }
    PlanListView* list() const { return m_list; }
    QPushButton* renameButton() const { return m_renameButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    // A preview's result (or problem) is shown.
    void previewShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadView();
    QWidget* makeList();
    QWidget* makeFooter();
    void show(Preview preview);
    void showSummary(const QString& text, const QColor& colour);
    void applied(const PlanExecutor::Outcome& outcome);

    static QCoro::Task<void> readItems(QPointer<BatchRenameController> self, std::vector<URL> urls);
    static QCoro::Task<void> preview(QPointer<BatchRenameController> self, CancelToken token, RenameRules rules,
                                     std::shared_ptr<const std::vector<PlanItem>> items, URL baseFolder, bool now);
    static QCoro::Task<void> applyPlan(QPointer<BatchRenameController> self, QCoro::Task<PlanExecutor::Outcome> applying);

    std::vector<URL> m_urls;
    URL m_baseFolder;
    QPointer<UndoManager> m_undo;
    CopyProviders m_copies;
    OperationLog* m_history;
    Apply m_apply;
    // Shared with the previews, which read them on their own threads: an edit copies none.
    std::shared_ptr<const std::vector<PlanItem>> m_items = std::make_shared<const std::vector<PlanItem>>();
    RenameRules m_rules;
    std::optional<Plan> m_plan;
    // The running preview's; a newer preview cancels it.
    std::optional<CancelSource> m_previewTask;
    bool m_isApplying = false;
    bool m_appeared = false;
    // The window the sheet was shown on: failures are reported there.
    QPointer<QWidget> m_presenter;

    RenameRuleControls* m_controls;
    PlanListView* m_list = nullptr;
    ElidedLabel* m_summary = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace vf
