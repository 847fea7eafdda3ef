/*
 * Builds plans from short relative paths, applies them and drives undo and redo for the
 * transaction tests. The step helpers make single steps, planOf joins them into a plan, and apply
 * runs it with the fixture's own log and undo manager. An observer set up in the constructor adds
 * to `finished` on each notification, and undoNow and redoNow wait for that list to grow. Work
 * that goes on in the background is brought to rest by settle, also before the fixture is torn
 * down.
 */
#include "PlanTransactionFixture.h"

#include <filesystem>

namespace vf::test {

std::map<std::string, std::string> snapshot(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> items;
    // A root that can't be opened gives an empty map instead of an exception.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(fs::path(root)).string();
        // Has to come before the folder test, because is_directory follows links and would report
        // a link to a folder as a folder.
        if (it->is_symlink())
            items[relative] = "<link>";
        else if (it->is_directory())
            items[relative] = "<folder>";
        else
            items[relative] = contentsOf(it->path().string());
    }
    return items;
}

std::vector<std::string> pathsOf(const std::vector<URL>& urls)
{
    std::vector<std::string> paths;
    for (const URL& url : urls)
        paths.push_back(url.path());
    return paths;
}

PlanTransactionTest::PlanTransactionTest()
{
    tree.folder("base");
    log = privateLog(storageFolder);
    EXPECT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    NotificationCenter::shared().observe(QString::fromLatin1(planTransactionDidFinish), &m_receiver,
                                         [this](const Notification& note) {
                                             // Takes the snapshot inside the callback, so it shows
                                             // the folder at the moment of the notification and
                                             // not after later work.
                                             finished.push_back({note.object.data(), base()});
                                         });
}

PlanTransactionTest::~PlanTransactionTest()
{
    // The members are destroyed after this body, so undo work and log writes that still use them
    // must have ended by then.
    settle();
    OperationLog::waitForWrites();
}

PlanStep PlanTransactionTest::rename(std::string_view from, std::string_view toName) const
{
    const URL source = url(from);
    PlanStep step;
    step.kind = PlanStep::Kind::rename;
    step.source = source;
    // `toName` is a bare name and the item stays in its folder: "copy/inside.txt" with
    // "renamed.txt" gives "copy/renamed.txt". For move, the target is a whole path below the base.
    step.destination = source.deletingLastPathComponent().appendingPathComponent(toName);
    return step;
}

PlanStep PlanTransactionTest::move(std::string_view from, std::string_view to) const
{
    PlanStep step;
    step.kind = PlanStep::Kind::move;
    step.source = url(from);
    step.destination = url(to);
    return step;
}

PlanStep PlanTransactionTest::folder(std::string_view relative) const
{
    PlanStep step;
    step.kind = PlanStep::Kind::createFolder;
    step.destination = url(relative, true);
    return step;
}

PlanStep PlanTransactionTest::trashing(const URL& item) const
{
    PlanStep step;
    step.kind = PlanStep::Kind::trash;
    // Takes a URL instead of a relative path so that tests can also trash items outside the base
    // folder.
    step.source = item;
    return step;
}

Plan PlanTransactionTest::planOf(std::vector<PlanStep> steps) const
{
    Plan plan;
    plan.baseFolder = url("", true);
    // Numbers the steps from 1 in the order given, replacing any id they had.
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i].id = static_cast<int>(i) + 1;
    plan.steps = std::move(steps);
    return plan;
}

PlanExecutor::Outcome PlanTransactionTest::apply(const Plan& plan, bool withUndo, const CopyProviders& copies)
{
    return runTask(PlanExecutor::apply(plan, PlanExecutor::actionName(plan), std::nullopt, withUndo ? &undo : nullptr,
                                       copies, log.get()),
                   30s);
}

void PlanTransactionTest::settle()
{
    // The order matters: the work must end first, since only then has it queued everything that is
    // to be run by the next line.
    EXPECT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
    EXPECT_TRUE(drainQueued(3));
}

void PlanTransactionTest::undoNow()
{
    ASSERT_TRUE(undo.canUndo());
    // Counted before the undo starts, so a notification that comes at once is not missed.
    const std::size_t before = finished.size();
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return finished.size() > before; }));
    settle();
}

void PlanTransactionTest::redoNow()
{
    ASSERT_TRUE(undo.canRedo());
    const std::size_t before = finished.size();
    undo.redo();
    ASSERT_TRUE(waitUntil([&] { return finished.size() > before; }));
    settle();
}

} // namespace vf::test
