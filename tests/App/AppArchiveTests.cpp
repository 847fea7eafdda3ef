#include "NativeParts.h"
#include "Commands/CommandMenuItem.h"
#include "WindowView/Pane.h"
#include "History/OperationLog.h"
#include "Platform/CommandDispatcher.h"
#include "Queue/TransferQueue.h"
#include "FileOps/FileOps.h"
#include "Platform/UndoManager.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/PrivateTrash.h"
#include <QDir>

#include <QFileInfo>

namespace vf {
namespace {

using test::waitUntil;

// File ▸ Extract in a real window: the archive's items land beside it, selected, in the history.
class AppArchiveTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        ASSERT_TRUE(test::shell("cd '" + tree.path("A") + "' && mkdir -p src/docs src/evil && echo hi > src/docs/readme.txt"
                                " && echo x > notes.txt && bsdtar -cf pack.zip --format zip -C src docs"
                                " && ln -s ../../../etc src/evil/out && bsdtar -cf bad.tar -C src evil && rm -r src"));
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(waitUntil([&] { return test::isActive(controller->group()); }));
        ASSERT_TRUE(waitUntil([&] { return pane().model().rowCount() == 3; }));
    }

    BrowserViewController& pane() const { return controller->pane().browser(); }

    // Selects the item, opens the File menu and answers its Extract item (as validated then).
    QAction* extractItemFor(const std::string& name)
    {
        pane().select({URL::fileURL(tree.path("A/" + name))}, true);
        pane().outline()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return pane().outline()->hasFocus(); }));
        file = test::menuNamed(*controller, QStringLiteral("File"));
        Q_EMIT file->aboutToShow();
        for (QAction* item : file->actions())
            if (CommandMenuItem::action(item) == "extract:")
                return item;
        return nullptr;
    }

    test::ArchiveRuntime runtime;
    test::PrivateTrash trash {tree};
    BrowserWindowController* controller = nullptr;
    QMenu* file = nullptr;
};

TEST_F(AppArchiveTest, ExtractFromTheFileMenuUnpacksBesideTheArchiveAndSelectsTheResult)
{
    QAction* extract = extractItemFor("notes.txt");
    ASSERT_NE(extract, nullptr);
    EXPECT_FALSE(extract->isEnabled()) << "no archive selected";
    Q_EMIT file->aboutToHide();

    extract = extractItemFor("pack.zip");
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->text(), QStringLiteral("Extract"));
    ASSERT_TRUE(extract->isEnabled());
    extract->trigger();
    Q_EMIT file->aboutToHide();

    const std::string docs = tree.path("A/docs");
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(QString::fromStdString(docs + "/readme.txt")) && pane().selectedURLs().size() == 1
            && pane().selectedURLs().front().path() == docs;
    }, std::chrono::seconds(20)));
    const auto jobs = services.transfers().displayJobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.front()->title(), QStringLiteral("Extracted “pack.zip”"));
    EXPECT_EQ(jobs.front()->statusText(), QStringLiteral("Done · docs"));
    EXPECT_EQ(services.transfers().history().entries().back()->name, QStringLiteral("Extract"));

    // Undo puts the extracted folder in the Trash; the archive stays.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().undoMenuItemTitle() == QStringLiteral("Undo Extract"); }));
    delegate->undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(QString::fromStdString(docs)); }, std::chrono::seconds(20)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(trash.trashRoot() + "/files/docs")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("A/pack.zip"))));
    ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
}

TEST_F(AppArchiveTest, AnArchiveWithALinkLeadingOutIsRefusedAndSaysSo)
{
    QAction* extract = extractItemFor("bad.tar");
    ASSERT_NE(extract, nullptr);
    ASSERT_TRUE(extract->isEnabled());
    extract->trigger();
    Q_EMIT file->aboutToHide();
    ASSERT_TRUE(waitUntil([&] {
        const auto jobs = services.transfers().displayJobs();
        return !jobs.empty() && jobs.front()->state() == TransferState::failed;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(services.transfers().displayJobs().front()->statusText(),
              QStringLiteral("This archive contains a link that points outside it (“evil/out”), so it wasn’t extracted."));
    EXPECT_EQ(pane().model().rowCount(), 3);
    EXPECT_EQ(QDir(QString::fromStdString(tree.path("A"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3)
        << "no staging folder is left";
}

} // namespace
} // namespace vf
