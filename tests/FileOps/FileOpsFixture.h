#pragma once

#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/UndoManager.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace vf::test {

// The history keys of the items at these paths now; a path with no item is left out.
HistoryKeys keysOf(const std::vector<std::string>& paths);

// A tree to work in, a history of its own in a private storage folder, one undo manager, and the
// undo failure alerts collected instead of shown.
class FileOpsTest : public testing::Test {
protected:
    FileOpsTest();
    ~FileOpsTest() override;

    URL url(std::string_view relative) const { return URL::fileURL(tree.path(relative)); }
    // Runs the undo manager's next undo or redo and waits for the undo work it queued.
    void undoNow();
    void redoNow();
    void settle();
    const OperationLog::Entry& lastEntry() const { return *log->entries().back(); }

    TempTree tree;
    TempTree storageFolder;
    std::shared_ptr<SecureStorage::Context> storage;
    std::unique_ptr<OperationLog> log;
    UndoManager undo;
    std::vector<std::pair<QString, QString>> alerts;

private:
    FileOps::AlertPresenter m_previous;
};

} // namespace vf::test
