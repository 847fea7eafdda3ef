#pragma once

#include "FileOps/CreatedFolders.h"
#include "Files/LandedFiles.h"
#include "Platform/URL.h"
#include "Transfers/TransferItemResult.h"
#include "Transfers/TransferMove.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vf {

class OperationLog;
class UndoManager;
class TransferQueue;

// What one transfer job did, collected pass by pass and folded into one receipt that the
// operation history records and the undo works from. A retry extends the receipt of the earlier
// run while that was neither undone nor retired. Main thread only.
class TransferJournal {
public:
    struct Update {
        URL source;
        TransferItemResult result;
        bool originalKept = false;
    };

    // What the job left behind. Shared by the journal and the undo action registered for it, so
    // an undo sees what later runs added.
    class Receipt {
    public:
        explicit Receipt(const std::vector<URL>& created = {}, const std::vector<TransferMove>& moved = {},
                         std::vector<TransferMove> replaced = {},
                         std::shared_ptr<LandedFiles> landed = LandedFiles::make());

        std::vector<URL> created() const;
        std::vector<TransferMove> moved() const;
        const std::vector<TransferMove>& replaced() const noexcept { return m_replaced; }
        std::vector<TransferMove>& replaced() noexcept { return m_replaced; }
        LandedFiles& landed() const noexcept { return *m_landed; }
        bool isEmpty() const noexcept { return m_placements.empty() && m_replaced.empty(); }
        bool canExtend(const OperationLog& history) const;

        void placeCreated(const URL& url) { place(url, url); }
        // Every entry the copies made (the top items and everything inside them), by path, with
        // the identity each had when made: what "Delete the copies" may remove, and nothing else.
        void addMade(const LandedFiles::Identities& entries) { m_made.insert(entries.begin(), entries.end()); }
        const LandedFiles::Identities& made() const noexcept { return m_made; }
        void placeMoved(const TransferMove& move) { place(move, move.to); }

        std::optional<QUuid> historyEntry;
        bool undoRegistered = false;
        bool wasUndone = false;

    private:
        using Placement = std::variant<URL, TransferMove>;
        void place(Placement placement, const URL& at);

        std::vector<std::string> m_order;
        std::map<std::string, Placement> m_placements;
        std::vector<TransferMove> m_replaced;
        std::shared_ptr<LandedFiles> m_landed;
        LandedFiles::Identities m_made;
    };

    void append(TransferItemResult result, URL source, bool originalKept)
    {
        m_pending.push_back(Update{std::move(source), std::move(result), originalKept});
    }
    // Computes the history keys of what landed; the job awaits it before it finishes a run.
    QCoro::Task<void> prepareHistory(bool logging);
    // Ends the run: folds its updates into the receipt, records it and registers its undo.
    void finish(const QString& actionName, UndoManager* undo, bool logHistory, TransferQueue* queue,
                std::shared_ptr<CreatedFolders> containers = {});

    const std::vector<Update>& pending() const noexcept { return m_pending; }
    // Every update finished so far, over all receipts.
    const std::vector<Update>& recorded() const noexcept { return m_recorded; }
    int finishes() const noexcept { return m_finishes; }
    const std::shared_ptr<Receipt>& receipt() const noexcept { return m_receipt; }
    const LandedFiles::HistoryKeys& historyKeys() const noexcept { return m_historyKeys; }

private:
    std::vector<Update> m_pending;
    std::vector<Update> m_recorded;
    LandedFiles::HistoryKeys m_historyKeys;
    std::shared_ptr<Receipt> m_receipt = std::make_shared<Receipt>();
    int m_finishes = 0;
};

} // namespace vf
