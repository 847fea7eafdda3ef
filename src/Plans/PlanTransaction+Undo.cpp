/*
 * Puts a performed plan back and lets it be redone. registerUndo and registerRedo each put the
 * other on the stack when run and then call enqueue, which lines the file work up behind all other
 * undo work. queued runs revert or perform and counts the work as finished, which is what
 * waitForIdle watches. revert acts on what perform recorded in m_done, m_trashed and m_applied,
 * and fills m_restored, which the next perform reads to see which items it may touch again.
 */
#include "Plans/PlanTransaction.h"

#include "Plans/PlanBeneath.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <set>

namespace vf {

namespace {

// False as well when there is no application object yet.
bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Of the pairs, in order, those whose destination still holds what the record says landed there.
QCoro::Task<std::vector<FileOps::Move>> stillLanded(std::vector<FileOps::Move> pairs, std::shared_ptr<const LandedFiles> record)
{
    std::vector<URL> destinations;
    for (const auto& pair : pairs)
        destinations.push_back(pair.second);
    // The answer is used as a set of paths, so the result follows the order of `pairs`, on which
    // turnedAround depends.
    std::set<std::string> holding;
    for (const URL& url : co_await record->holding(destinations))
        holding.insert(url.path());
    std::vector<FileOps::Move> kept;
    for (const auto& pair : pairs) {
        if (holding.contains(pair.second.path()))
            kept.push_back(pair);
    }
    co_return kept;
}

// Latest first, each pair turned around.
std::vector<FileOps::Move> turnedAround(const std::vector<FileOps::Move>& pairs)
{
    // After a→b and c→a, the way back has to be a→c, then b→a. In the first order b would find a
    // still taken.
    std::vector<FileOps::Move> back;
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        back.emplace_back(it->second, it->first);
    return back;
}

} // namespace

void PlanTransaction::registerUndo(UndoManager& undo, const QString& actionName)
{
    const auto self = shared_from_this();
    // The captured pointer keeps the transaction alive for as long as the entry is on the stack.
    undo.registerUndo(&undo, [self, actionName](UndoManager& manager) {
        Q_ASSERT(onMainThread());
        // The redo is on the stack before any file work starts.
        self->registerRedo(manager, actionName);
        self->enqueue(false);
    });
    undo.setActionName(actionName);
}

void PlanTransaction::registerRedo(UndoManager& undo, const QString& actionName)
{
    const auto self = shared_from_this();
    undo.registerUndo(&undo, [self, actionName](UndoManager& manager) {
        Q_ASSERT(onMainThread());
        self->registerUndo(manager, actionName);
        self->enqueue(true);
    });
    undo.setActionName(actionName);
}

void PlanTransaction::enqueue(bool redo)
{
    ++m_queued;
    const auto self = shared_from_this();
    // Behind every undo work of the program, so that no two ever overlap.
    FileOps::afterUndoWork([self, redo] { return queued(self, redo); });
}

QCoro::Task<void> PlanTransaction::queued(std::shared_ptr<PlanTransaction> self, bool redo)
{
    // Nothing may escape from here: without the count and the signal below, waitForIdle would wait
    // for ever.
    try {
        if (redo)
            (void)co_await self->perform();   // a redo reports nothing
        else
            co_await self->revert();
    } catch (...) {
        // Neither reports to the user; what could be done is done.
    }
    if (self->m_notifications)
        self->m_notifications->post(QString::fromLatin1(planTransactionDidFinish), self.get());
    // Counted before the signal, because a waiter compares the count again as soon as it wakes.
    ++self->m_finished;
    Q_EMIT self->workFinished();
}

QCoro::Task<void> PlanTransaction::waitForIdle()
{
    const auto self = shared_from_this();
    // Work queued after this point is not waited for.
    const int latest = m_queued;
    while (m_finished < latest)
        co_await qCoro(this, &PlanTransaction::workFinished);
}

QCoro::Task<void> PlanTransaction::revert()
{
    return revertIn(shared_from_this());
}

QCoro::Task<void> PlanTransaction::revertIn(std::shared_ptr<PlanTransaction> self)
{
    // A fresh record for each undo, so a redo doesn't rely on what an earlier undo put back.
    self->m_restored = LandedFiles::make();
    const std::shared_ptr<const LandedFiles> applied = self->m_applied;
    // perform trashes first and moves afterwards, so the way back starts with the moves. If a was
    // trashed and b then renamed to a, a must become b again before the old a can return.
    co_await moveBack(self, turnedAround(co_await stillLanded(self->m_done, applied)));
    co_await moveBack(self, turnedAround(co_await stillLanded(self->m_trashed, applied)));
    // Emptied by the moves back by now.
    co_await self->m_createdFolders->removeEmpty();
}

QCoro::Task<void> PlanTransaction::moveBack(std::shared_ptr<PlanTransaction> self, std::vector<Move> pairs)
{
    if (pairs.empty())
        co_return;
    const std::shared_ptr<LandedFiles> restored = self->m_restored;
    if (FileOps::isChain(pairs)) {
        auto work = [pairs, base = self->m_base] {
            PlanBeneath beneath(base);
            std::optional<URL> refused;
            return beneath.moveAll(pairs, refused);
        };
        const FileOps::MoveResult result = co_await OwnThread::run(std::move(work));
        for (const auto& move : result.done) {
            const auto found = result.landed.find(move.second.path());
            restored->set(found == result.landed.end() ? std::nullopt : std::optional(found->second), move.second);
        }
        co_return;
    }
    using Answer = std::optional<std::optional<FileIdentity>>;   // none: it stayed
    // Works on copies and leaves the transaction's members alone while on the other thread. A pair
    // that fails doesn't keep the later ones from being tried.
    auto work = [pairs, copies = self->m_copies, base = self->m_base] {
        PlanBeneath beneath(base);
        std::vector<Answer> answers;
        for (const auto& pair : pairs) {
            try {
                answers.emplace_back(move(pair, copies, beneath));
            } catch (...) {
                answers.emplace_back();
            }
        }
        return answers;
    };
    const std::vector<Answer> answers = co_await OwnThread::run(std::move(work));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // An item that stayed gets no entry; one that moved but whose identity couldn't be read is
        // entered with none.
        if (answers[i])
            restored->set(*answers[i], pairs[i].second);
    }
}

} // namespace vf
