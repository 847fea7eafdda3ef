#pragma once

#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Transfers/LineDiff.h"
#include "Transfers/TransferConflict.h"
#include "WindowSheets/ItemFacts.h"

#include <QDialog>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vf {

class IconCache;
class ItemCard;

// The sheet that asks what to do about one name conflict of a copy or move: both items side by
// side on cards, their text difference when both are small texts, and the five answers. One
// controller a conflict; the answer is given exactly once. Main thread only.
class ConflictSheetController final : public QObject {
    Q_OBJECT
public:
    static constexpr int width = 620;
    // How often a sheet waiting for another sheet of its window looks again.
    static constexpr std::chrono::milliseconds sheetPoll {150};

    struct Facts {
        QString folderName;             // the display name of the existing item's folder
        bool existingIsFolder = false;  // links resolved, not a package
        bool canMerge = false;
        QIcon existingIcon;
        QIcon incomingIcon;
    };

    // How the difference is computed off the main thread (tests count the calls).
    using Differ = std::function<std::optional<LineDiff::Result>(const ItemFacts& existing, const ItemFacts& incoming)>;
    static void setDiffer(Differ differ);

    // The interactive resolver of a window: asks each conflict in a sheet on it (or on its own
    // when the window is gone, hidden or minimised). Keeps the window weakly.
    static ConflictResolver sheet(QWidget* window, IconCache& icons);

    // Reads the facts shown before the panel is made; none when the token was cancelled.
    static QCoro::Task<std::optional<Facts>> read(TransferConflict conflict, IconCache& icons, CancelToken token);

    // Builds the panel and starts reading the items' details; shows nothing yet.
    ConflictSheetController(TransferConflict conflict, Facts facts, QObject* parent = nullptr);
    ~ConflictSheetController() override;

    const TransferConflict& conflict() const noexcept { return m_conflict; }

    // Shows the panel and waits for the answer. Waits first, in steps of 0.15 s, while the window
    // shows another sheet. The conflict's token cancelled: the panel closes and the answer is stop.
    QCoro::Task<ConflictResolution> run(QPointer<QWidget> window);

    // The answers, as the buttons give them.
    void replace();
    void keepBoth();
    void merge();
    void skip();
    void stop();

    // The panel and its parts, for tests.
    QDialog* panel() const noexcept { return m_panel; }
    ItemCard* existingCard() const noexcept { return m_existingCard; }
    ItemCard* incomingCard() const noexcept { return m_incomingCard; }
    QCheckBox* applyToAllBox() const noexcept { return m_applyToAll; }
    QWidget* diffSection() const noexcept { return m_diffSection; }
    QPushButton* button(ConflictDecision decision) const;
    QString heading() const;
    QString message() const;
    bool isAnswered() const noexcept { return m_answered; }

Q_SIGNALS:
    // The details or the difference changed what the panel shows.
    void detailsShown();

private:
    QWidget* buildContent();
    QWidget* buildButtons();
    void loadDetails();
    void finish(ConflictDecision decision);
    void showDiff(const LineDiff::Result& result);
    void resize();
    static QCoro::Task<void> loadFacts(QPointer<ConflictSheetController> self, URL existing, URL source,
                                       CancelToken token);
    static QCoro::Task<void> loadThumbnail(QPointer<ItemCard> card, CancelToken token);
    static QCoro::Task<ConflictResolution> resolve(QPointer<QWidget> window, IconCache& icons, TransferConflict conflict);

    TransferConflict m_conflict;
    Facts m_facts;
    QPointer<QDialog> m_panel;
    QCheckBox* m_applyToAll = nullptr;
    std::shared_ptr<OneShot<ConflictResolution>> m_continuation;
    CancelSource m_loads;
    ItemCard* m_existingCard = nullptr;
    ItemCard* m_incomingCard = nullptr;
    QWidget* m_diffSection = nullptr;
    QVBoxLayout* m_diffLayout = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_buttons[5] = {};
    bool m_answered = false;
};

} // namespace vf
