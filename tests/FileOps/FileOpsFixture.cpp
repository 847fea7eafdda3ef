/*
 * Gives each test a private, already loaded history and replaces the undo failure presenter for
 * the test's lifetime. The undo helpers run one step and then wait until no undo work is pending,
 * so a test can read the disk straight afterwards.
 */
#include "FileOpsFixture.h"

#include "Files/FileIdentity.h"
#include "Platform/NotificationCenter.h"

#include <algorithm>

#include <dirent.h>

namespace vf::test {

FileOpsTest::FileOpsTest()
{
    SecureStorage::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(7 + i);
    const URL directory = URL::fileURL(storageFolder.root(), true);
    storage = std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
    log = std::make_unique<OperationLog>(storage, CopyProviders(), NotificationCenter::shared());
    // Loading finishes on the event loop, so the constructor waits for it before a test can record
    // entries.
    EXPECT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    m_previous = FileOps::setUndoFailurePresenter(
        [this](const QString& message, const QString& informativeText) { alerts.emplace_back(message, informativeText); });
}

FileOpsTest::~FileOpsTest()
{
    // Pending undo work may still report a failure through the presenter, which captures this, so
    // it must finish before the old presenter returns.
    settle();
    FileOps::setUndoFailurePresenter(std::move(m_previous));
    // Writes still queued would land after this folder is gone.
    OperationLog::waitForWrites();
}

void FileOpsTest::settle()
{
    spin(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
}

void FileOpsTest::undoNow()
{
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    settle();
}

void FileOpsTest::redoNow()
{
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    settle();
}

HistoryKeys keysOf(const std::vector<std::string>& paths)
{
    HistoryKeys keys;
    for (const std::string& path : paths) {
        if (const auto key = FileIdentity::currentHistoryKey(path))
            keys[path] = *key;
    }
    return keys;
}

} // namespace vf::test
