#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferItemResult.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace vf {

class UndoManager;
class TransferQueue;

// What one transfer job did, collected pass by pass. It only keeps the updates for now; the
// history entry and the undo step are made from them once the operation history takes
// transfers.
class TransferJournal {
public:
    struct Update {
        URL source;
        TransferItemResult result;
        bool originalKept = false;
    };

    void append(TransferItemResult result, URL source, bool originalKept)
    {
        m_pending.push_back(Update{std::move(source), std::move(result), originalKept});
    }
    QCoro::Task<void> prepareHistory(bool logging);
    // Ends the pass: its updates join those of earlier passes.
    void finish(const QString& actionName, UndoManager* undo, bool logHistory, TransferQueue* queue);

    const std::vector<Update>& pending() const noexcept { return m_pending; }
    const std::vector<Update>& recorded() const noexcept { return m_recorded; }
    int finishes() const noexcept { return m_finishes; }

private:
    std::vector<Update> m_pending;
    std::vector<Update> m_recorded;
    int m_finishes = 0;
};

} // namespace vf
