#pragma once

#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Plans/PlanExecutor.h"
#include "Plans/PlanModel.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vf::test {

// Every item below a folder by relative path: a file's bytes, "<folder>" or "<link>".
std::map<std::string, std::string> snapshot(const std::string& root);
std::vector<std::string> pathsOf(const std::vector<URL>& urls);

// A plan's base folder "base" in a temporary tree, a private Trash and history, one undo manager,
// and every "VellFilesPlanTransactionDidFinish" collected with what was at "base" right then.
class PlanTransactionTest : public testing::Test {
public:   // the cases of a table reach in
    PlanTransactionTest();
    ~PlanTransactionTest() override;

    std::string path(std::string_view relative) const { return tree.path("base/" + std::string(relative)); }
    URL url(std::string_view relative, bool folder = false) const { return URL::fileURL(path(relative), folder); }
    std::map<std::string, std::string> base() const { return snapshot(path("")); }

    PlanStep rename(std::string_view from, std::string_view toName) const;
    PlanStep move(std::string_view from, std::string_view to) const;
    PlanStep folder(std::string_view relative) const;
    PlanStep trashing(const URL& item) const;
    Plan planOf(std::vector<PlanStep> steps) const;

    PlanExecutor::Outcome apply(const Plan& plan, bool withUndo = true, const CopyProviders& copies = CopyProviders());
    // Chooses Undo (or Redo) as a user would and waits for the transaction's notification.
    void undoNow();
    void redoNow();
    // Waits until no undo work is left and what it queued has run.
    void settle();

    TempTree tree;
    TempTree storageFolder;
    PrivateTrash trash {tree};
    std::unique_ptr<OperationLog> log;
    UndoManager undo;
    struct Finished {
        QObject* object = nullptr;
        std::map<std::string, std::string> base;
    };
    std::vector<Finished> finished;

private:
    QObject m_receiver;
};

} // namespace vf::test
