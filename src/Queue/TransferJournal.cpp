/*
 * Folds the pending updates of a run into a receipt that keeps one placement per path.
 * prepareHistory previews the result on a copy of the recorded identities and derives the history
 * keys from it; finish then applies the same updates to the receipt itself and hands it over with
 * those keys. As finish empties the pending list that prepareHistory reads, the keys have to be
 * awaited first.
 */
#include "Queue/TransferJournal.h"

#include "History/OperationLog.h"
#include "Queue/TransferQueue.h"
#include "Queue/TransferUndo.h"
#include "Transfers/TransferFailure.h"

namespace vf {

TransferJournal::Receipt::Receipt(const std::vector<URL>& created, const std::vector<TransferMove>& moved,
                                  std::vector<TransferMove> replaced, std::shared_ptr<LandedFiles> landed)
    : m_replaced(std::move(replaced))
    , m_landed(landed ? std::move(landed) : LandedFiles::make())
{
    for (const URL& url : created)
        placeCreated(url);
    for (const TransferMove& move : moved)
        placeMoved(move);
}

// The latest placement at a path wins but keeps the position of the first. If /a/x is first
// created and later the target of a move, created() no longer lists it and moved() does, in its
// old place.
void TransferJournal::Receipt::place(Placement placement, const URL& at)
{
    const std::string key = at.path();
    if (!m_placements.contains(key))
        m_order.push_back(key);
    m_placements.insert_or_assign(key, std::move(placement));
}

std::vector<URL> TransferJournal::Receipt::created() const
{
    std::vector<URL> urls;
    for (const std::string& key : m_order) {
        if (const URL* url = std::get_if<URL>(&m_placements.at(key)))
            urls.push_back(*url);
    }
    return urls;
}

std::vector<TransferMove> TransferJournal::Receipt::moved() const
{
    std::vector<TransferMove> moves;
    for (const std::string& key : m_order) {
        if (const TransferMove* move = std::get_if<TransferMove>(&m_placements.at(key)))
            moves.push_back(*move);
    }
    return moves;
}

bool TransferJournal::Receipt::canExtend(const OperationLog& history) const
{
    if (wasUndone)
        return false;
    // Without a history entry there is nothing in the log that could refuse an update.
    if (!historyEntry)
        return true;
    return history.canUpdateTransfer(*historyEntry);
}

QCoro::Task<void> TransferJournal::prepareHistory(bool logging)
{
    if (!logging || m_pending.empty())
        co_return;
    LandedFiles::Identities identities = m_receipt->landed().recorded();
    const auto setAt = [&](const URL& url, const std::optional<FileIdentity>& identity) {
        if (identity)
            identities.insert_or_assign(url.path(), *identity);
        else
            identities.erase(url.path());
    };
    // Later updates override earlier ones at the same path. A kept original loses its identity
    // here, just as finish records none for it.
    for (const Update& update : m_pending) {
        setAt(update.result.destination, update.originalKept ? std::nullopt : update.result.landed);
        if (update.result.replaced)
            setAt(update.result.replaced->to, update.result.replacedIdentity);
    }
    m_historyKeys = co_await LandedFiles::historyKeys(std::move(identities));
}

void TransferJournal::finish(const QString& actionName, UndoManager* undo, bool logHistory, TransferQueue* queue,
                             std::shared_ptr<CreatedFolders> containers)
{
    ++m_finishes;
    if (m_pending.empty())
        return;
    // An undone or retired receipt stays as it is for the undo action that shares it; this run
    // starts a new one.
    if (queue && !m_receipt->canExtend(queue->history()))
        m_receipt = std::make_shared<Receipt>();
    Receipt& receipt = *m_receipt;
    for (Update& update : m_pending) {
        const TransferItemResult& result = update.result;
        receipt.landed().set(update.originalKept ? std::nullopt : result.landed, result.destination);
        if (result.sourceRemoved)
            receipt.placeMoved(TransferMove{update.source, result.destination});
        else if (!update.originalKept) {
            receipt.placeCreated(result.destination);
            receipt.addMade(result.created);
        }
        if (result.replaced) {
            receipt.landed().set(result.replacedIdentity, result.replaced->to);
            receipt.replaced().push_back(*result.replaced);
        }
        // Must come last in the loop: result refers into update, which is moved from here.
        m_recorded.push_back(std::move(update));
    }
    m_pending.clear();
    if (!queue)
        return;
    TransferUndo::registerReceipt(m_receipt, actionName, undo, logHistory,
                                  containers ? std::move(containers) : CreatedFolders::create(), m_historyKeys, *queue);
}

} // namespace vf
