#pragma once

#include "FakeJobs.h"
#include "PrintQString.h"

#include "History/OperationLog.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace vf::test {

// A real transfer queue over preferences and an operation history of the test's own.
class TransfersFixture : public ::testing::Test {
protected:
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TempTree storageFolder;
    std::unique_ptr<OperationLog> log = privateLog(storageFolder);
    TransferQueue queue {prefs, *log, CopyProviders()};

    ~TransfersFixture() override { OperationLog::waitForWrites(); }


    // A fake job listed by the queue.
    std::shared_ptr<ShownJob> add(TransferState state, QString title = QStringLiteral("job"))
    {
        auto job = std::make_shared<ShownJob>();
        job->current = state;
        job->shownTitle = std::move(title);
        queue.add(job);
        return job;
    }

    // The queue's change notification is posted on a later turn of the event loop.
    static void settle() { QCoreApplication::processEvents(); }
};

} // namespace vf::test
