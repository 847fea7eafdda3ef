#include "PaneViewFixtures.h"

#include "../Browser/PaneModelFixtures.h"
#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "Platform/UndoManager.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"

#include <QAbstractItemModelTester>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <set>

namespace vf {
namespace {

using test::waitUntil;

class PaneRenameTest : public test::PaneViewTest {
protected:
    std::unique_ptr<BrowserViewController> loaded(test::TempTree& folder)
    {
        folder.file("a.txt");
        folder.file("b.txt");
        auto p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(URL::fileURL(folder.root(), true));
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }
};

// A change of the folder while a name is edited neither closes the editor nor loses the typed
// text; the listing is applied when the edit ends, and Return hands the new name on.
TEST_F(PaneRenameTest, AListingDuringTheEditWaitsAndTheTypedNameSurvives)
{
    struct Case {
        const char* what;
        Qt::Key key;
        std::optional<std::string> committed;
    };
    const std::vector<Case> cases {
        {"return", Qt::Key_Return, "renamed.txt"},
        {"escape", Qt::Key_Escape, std::nullopt},
    };
    for (const Case& c : cases) {
        test::TempTree folder;
        auto p = loaded(folder);
        QAbstractItemModelTester tester(&p->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        std::vector<std::pair<URL, std::string>> committed;
        QObject::connect(p.get(), &BrowserViewController::renameCommitted,
                         [&](const URL& url, const std::string& name) { committed.emplace_back(url, name); });
        const URL b = URL::fileURL(folder.path("b.txt"));
        p->nameEditor().beginRename(b);
        QLineEdit* editor = editorOf(*p);
        ASSERT_NE(editor, nullptr) << c.what;
        EXPECT_EQ(editor->text(), "b.txt") << c.what;
        EXPECT_EQ(editor->selectedText(), "b") << c.what;
        QTest::keyClicks(editor, "renamed");

        folder.file("c.txt");
        p->reads().refresh(false);
        ASSERT_TRUE(waitUntil([&] { return p->nameEditor().renaming().held().has_value(); })) << c.what;
        EXPECT_EQ(editorOf(*p), editor) << c.what;
        EXPECT_TRUE(p->nameEditor().renaming().isEditing()) << c.what;
        EXPECT_EQ(editor->text(), "renamed.txt") << c.what;
        EXPECT_EQ(p->model().rowCount(), 2) << c.what;

        // Return commits on the next turn, after the editor had the key.
        QTest::keyClick(editor, c.key);
        ASSERT_TRUE(waitUntil([&] { return !p->nameEditor().renaming().isEditing(); })) << c.what;
        // The watcher saw c.txt too: when its read began during the edit, that read, not the
        // held listing it supersedes, shows the third row once it ends.
        ASSERT_TRUE(waitUntil([&] { return !p->loading().reads().task(); })) << c.what;
        EXPECT_EQ(p->model().rowCount(), 3) << c.what;
        if (c.committed) {
            ASSERT_EQ(committed.size(), 1u) << c.what;
            EXPECT_EQ(committed.front().first, b) << c.what;
            EXPECT_EQ(committed.front().second, *c.committed) << c.what;
        } else {
            EXPECT_TRUE(committed.empty()) << c.what;
        }
    }
}

// No rename is offered that could not be carried out: while nothing takes the confirmed name on,
// neither a request nor Return (where Return renames) opens an editor.
TEST_F(PaneRenameTest, NoEditorOpensWhileNothingCarriesOutTheRename)
{
    prefs.setReturnOpens(false);
    test::TempTree folder;
    auto p = loaded(folder);
    QObject::disconnect(p.get(), &BrowserViewController::renameCommitted, nullptr, nullptr);
    const URL b = URL::fileURL(folder.path("b.txt"));
    p->nameEditor().beginRename(b);
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());
    p->select({b}, false);
    QTest::keyClick(p->outline(), Qt::Key_Return);
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());
    EXPECT_EQ(editorOf(*p), nullptr);

    QObject::connect(p.get(), &BrowserViewController::renameCommitted, [](const URL&, const std::string&) {});
    p->nameEditor().beginRename(b);
    EXPECT_TRUE(p->nameEditor().renaming().isEditing());
}

// The end of an edit checks the typed name on the pane's window: a refused name and a changed
// extension are alerts the user answers there (Return keeps the extension), and only the
// confirmed name is handed on.
TEST_F(PaneRenameTest, TheEndOfAnEditConfirmsTheNameOnThePanesWindow)
{
    struct Case {
        const char* what;
        const char* typed;
        const char* message;                    // none: no alert
        std::optional<QString> click;           // none: Return
        std::optional<std::string> committed;
    };
    const Case cases[] {
        {"accepted", "c.txt", nullptr, std::nullopt, "c.txt"},
        {"slash", "x/y.txt", "The name “x/y.txt” can’t be used.", std::nullopt, std::nullopt},
        {"leading dot", ".c.txt", "You can’t use a name that begins with a dot “.”.", std::nullopt, std::nullopt},
        {"extension, Return keeps it", "c.md", "Are you sure you want to change the extension from “.txt” to “.md”?",
         std::nullopt, "c.txt"},
        {"extension changed", "c.md", "Are you sure you want to change the extension from “.txt” to “.md”?",
         QStringLiteral("Use .md"), "c.md"},
        {"extension removed", "c", "Are you sure you want to remove the extension “.txt”?", QStringLiteral("Remove"),
         "c"},
    };
    for (const Case& c : cases) {
        test::TempTree folder;
        auto p = loaded(folder);
        std::vector<std::pair<URL, std::string>> committed;
        QObject::connect(p.get(), &BrowserViewController::renameCommitted,
                         [&](const URL& url, const std::string& name) { committed.emplace_back(url, name); });
        const URL b = URL::fileURL(folder.path("b.txt"));
        p->nameEditor().beginRename(b);
        QLineEdit* editor = editorOf(*p);
        ASSERT_NE(editor, nullptr) << c.what;
        editor->selectAll();
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !p->nameEditor().renaming().isEditing(); })) << c.what;
        if (c.message) {
            QMessageBox* box = test::activeMessageBox();
            ASSERT_NE(box, nullptr) << c.what;
            EXPECT_EQ(box->text(), QString::fromUtf8(c.message)) << c.what;
            EXPECT_EQ(box->parentWidget(), p->view()->window()) << c.what;
            EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.what;
            EXPECT_TRUE(committed.empty()) << c.what << ": handed on before the answer";
            if (c.click) {
                QAbstractButton* button = nullptr;
                for (QAbstractButton* candidate : box->buttons()) {
                    if (candidate->text() == *c.click)
                        button = candidate;
                }
                ASSERT_NE(button, nullptr) << c.what;
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
            ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; })) << c.what;
        }
        if (c.committed) {
            ASSERT_EQ(committed.size(), 1u) << c.what;
            EXPECT_EQ(committed.front().first, b) << c.what;
            EXPECT_EQ(committed.front().second, *c.committed) << c.what;
        } else {
            EXPECT_TRUE(committed.empty()) << c.what;
        }
    }
}

// An answer that comes after the pane moved on renames nothing.
TEST_F(PaneRenameTest, AnAnswerAfterThePaneMovedOnRenamesNothing)
{
    test::TempTree folder, other;
    other.file("z.txt");
    auto p = loaded(folder);
    int committed = 0;
    QObject::connect(p.get(), &BrowserViewController::renameCommitted, [&] { ++committed; });
    p->rename().renameItem(URL::fileURL(folder.path("b.txt")), "b.md");
    QMessageBox* box = test::activeMessageBox();
    ASSERT_NE(box, nullptr);
    p->reads().load(URL::fileURL(other.root(), true));
    QAbstractButton* use = nullptr;
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == "Use .md")
            use = candidate;
    }
    ASSERT_NE(use, nullptr);
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(committed, 0);
}

// A listing held during the edit that a newer read has overtaken is dropped when the edit ends.
TEST_F(PaneRenameTest, AHeldListingOfAnOlderReadIsDropped)
{
    auto script = std::make_shared<test::ScriptedFolder>();
    script->batches = {test::batchOf(script->folder, {test::file("/scripted/a"), test::file("/scripted/b")}, true)};
    auto p = pane(test::scriptedReader(script));
    p->reads().load(script->folder);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    p->nameEditor().beginRename(URL::fileURL("/scripted/a"));
    ASSERT_TRUE(p->nameEditor().renaming().isEditing());

    script->batches = {test::batchOf(script->folder, {test::file("/scripted/a")}, true)};
    p->reads().refresh(false);
    ASSERT_TRUE(waitUntil([&] { return p->nameEditor().renaming().held().has_value(); }));
    // The next read never delivers: the held listing is of an older generation now.
    script->gate = std::make_shared<PaneTask>();
    p->reads().refresh(false);
    QTest::keyClick(editorOf(*p), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !p->nameEditor().renaming().isEditing(); }));
    EXPECT_FALSE(p->nameEditor().renaming().held().has_value());
    EXPECT_EQ(p->model().rowCount(), 2);
    script->gate->markFinished();
}

// A new item waits to be renamed until a listing shows it; then its name is edited at once.
TEST_F(PaneRenameTest, APendingRenameStartsWhenTheItemIsListed)
{
    test::TempTree folder;
    auto p = loaded(folder);
    const URL made = URL::fileURL(folder.path("untitled folder"), true);
    p->rename().renameWhenShown(made, URL::fileURL(folder.root(), true));
    EXPECT_TRUE(p->pending.rename);
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->pending.selection; }));
    EXPECT_TRUE(p->pending.rename) << "not listed yet";
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());

    folder.folder("untitled folder");
    p->rename().renameWhenShown(made, URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->nameEditor().renaming().isEditing(); }));
    EXPECT_FALSE(p->pending.rename);
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front().path(), made.path());
    // A folder's whole name is selected, dot or not.
    EXPECT_EQ(editorOf(*p)->selectedText(), "untitled folder");
}

// A name that only escapes show (bytes that are not UTF-8, invisible characters) is edited in its
// escaped form; any other name as it is, backslashes and all. Either way the edited name is
// handed on as bytes: dropping " draft" keeps every other byte.
TEST_F(PaneRenameTest, NamesAreEditedAsTheyAreUnlessOnlyEscapesShowThem)
{
    const struct {
        std::string base;
        QString edited;
    } cases[] {
        {"caf\xE9", QStringLiteral("caf\\xE9")},
        {"caf\\xE9", QStringLiteral("caf\\xE9")},   // the literal text
        {"a\\b", QStringLiteral("a\\b")},
        {"rtl-\xE2\x80\xAEgpj", QStringLiteral("rtl-\\u202Egpj")},   // a right-to-left override
    };
    std::vector<std::string> bases;
    test::TempTree folder;
    for (const auto& c : cases) {
        folder.file(c.base + " draft.txt");
        bases.push_back(c.base);
    }
    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    std::vector<std::pair<URL, std::string>> committed;
    QObject::connect(p.get(), &BrowserViewController::renameCommitted,
                     [&](const URL& url, const std::string& name) { committed.emplace_back(url, name); });
    for (const auto& [base, edited] : cases) {
        const URL item = URL::fileURL(folder.path(base + " draft.txt"));
        p->nameEditor().beginRename(item);
        QLineEdit* editor = editorOf(*p);
        ASSERT_NE(editor, nullptr) << base;
        EXPECT_EQ(editor->text(), edited + " draft.txt") << base;
        EXPECT_EQ(editor->selectedText(), edited + " draft") << base;
        QTest::keyClick(editor, Qt::Key_End);
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(editor, Qt::Key_Left);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !p->nameEditor().renaming().isEditing(); })) << base;
        ASSERT_FALSE(committed.empty()) << base;
        EXPECT_EQ(committed.back().first, item) << base;
        EXPECT_EQ(committed.back().second, base + ".txt") << base;
    }
    EXPECT_EQ(committed.size(), bases.size());
}

// Typed names reach the disk through the rename operation: every byte but "/" and NUL makes a
// name; "\x41" typed over a name shown as it is stays those four characters, while a name shown
// escaped goes back byte for byte, escapes typed into it included. Refused names leave an alert.
TEST_F(PaneRenameTest, TypedNamesAreRenamedAsTypedAndRefusalsAreSaid)
{
    const struct {
        const char* what;
        std::string original;
        QString typed;      // replaces the selected stem, or goes before ".txt" with `beforeExtension`
        bool beforeExtension;
        std::optional<std::string> renamed;
        QString alert;      // for a refusal: the message, then the informative text
    } cases[] {
        {"a colon", "notes.txt", QStringLiteral("Meeting 10:30"), false, "Meeting 10:30.txt", {}},
        {"escapes typed over a plain name", "plain.txt", QStringLiteral("A\\x41\\u0042"), false,
         "A\\x41\\u0042.txt", {}},
        {"a backslash name", "back\\slash.txt", QStringLiteral("back\\slash\\x42"), false, "back\\slash\\x42.txt",
         {}},
        {"a name that is not UTF-8", "caf\xE9\xFF.txt", QStringLiteral(" 2"), true, "caf\xE9\xFF 2.txt", {}},
        {"an escaped control typed into an escaped name", "odd\xFF.txt", QStringLiteral("\\x0A"), true,
         "odd\xFF\n.txt", {}},
        {"a slash", "slash.txt", QStringLiteral("a/b"), false, std::nullopt,
         QStringLiteral("The name “a/b.txt” can’t be used.\nNames can’t contain “/”. Try a different name.")},
        {"NUL", "nul\xFF.txt", QStringLiteral("\\x00"), true, std::nullopt,
         QStringLiteral("The item couldn’t be renamed.\nThe file name “nul\\xFF\\x00.txt” is invalid.")},
    };
    test::TempTree folder;
    for (const auto& c : cases)
        folder.file(c.original, "x");
    auto p = pane(DirectoryReader(CopyProviders()));
    // As the window's pane does: the pane's rename goes to the file operations itself, with no
    // stand-in taking the names.
    QObject::disconnect(p.get(), &BrowserViewController::renameCommitted, nullptr, nullptr);
    p->rename().carryOutRenames();
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    for (const auto& c : cases) {
        const URL item = URL::fileURL(folder.path(c.original));
        ASSERT_TRUE(waitUntil([&] { return p->listing().node(item) != nullptr && !p->loading().reads().task(); }))
            << c.what;
        p->nameEditor().beginRename(item);
        QLineEdit* editor = editorOf(*p);
        ASSERT_NE(editor, nullptr) << c.what;
        if (c.beforeExtension) {
            QTest::keyClick(editor, Qt::Key_End);
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(editor, Qt::Key_Left);
        }
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        if (c.renamed) {
            const URL renamed = URL::fileURL(folder.path(*c.renamed));
            EXPECT_TRUE(waitUntil([&] { return p->listing().node(renamed) != nullptr; })) << c.what;
            EXPECT_TRUE(test::exists(renamed.path())) << c.what;
            EXPECT_FALSE(test::exists(item.path())) << c.what;
            continue;
        }
        QMessageBox* alert = test::activeMessageBox();
        ASSERT_NE(alert, nullptr) << c.what;
        EXPECT_EQ(alert->text() + "\n" + alert->informativeText(), c.alert) << c.what;
        alert->close();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; })) << c.what;
        EXPECT_TRUE(test::exists(item.path())) << c.what;
    }
}

// A pane that carries its renames out opens the editor with nothing else taking the names, and
// the rename it commits is undone through its services' undo manager.
TEST_F(PaneRenameTest, APaneCarryingItsRenamesOutRenamesUndoably)
{
    test::TempTree folder;
    folder.file("a.txt");
    UndoManager undo;
    BrowserServices& made = services.make(DirectoryReader(CopyProviders()));
    made.setUndoManager(&undo);
    auto p = std::make_unique<BrowserViewController>(made, nullptr, test::kNoApplications);
    p->setDelegate(&window);
    p->view()->resize(900, 400);
    p->view()->show();
    const URL a = URL::fileURL(folder.path("a.txt"));
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->listing().node(a) != nullptr && !p->loading().reads().task(); }));

    p->nameEditor().beginRename(a);
    EXPECT_EQ(editorOf(*p), nullptr) << "an editor opened with nothing to carry the rename out";
    p->rename().carryOutRenames();
    p->nameEditor().beginRename(a);
    QLineEdit* editor = editorOf(*p);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "b");
    QTest::keyClick(editor, Qt::Key_Return);
    const std::string b = folder.path("b.txt");
    ASSERT_TRUE(waitUntil([&] { return test::exists(b) && undo.canUndo(); }));
    EXPECT_FALSE(test::exists(a.path()));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Rename"));
    undo.undo();
    EXPECT_TRUE(waitUntil([&] { return test::exists(a.path()) && !test::exists(b); }));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The second click on the name of the only selected row asks for its rename in the rows of an
// expanded folder too, not only at the top level.
TEST_F(PaneRenameTest, ASecondClickOnASelectedChildsNameRenamesIt)
{
    test::TempTree folder;
    folder.file("top.txt");
    folder.file("sub/child.txt");
    auto p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(folder.root(), true));
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    FileOutlineView* outline = p->outline();
    outline->activateWindow();
    outline->setFocus();
    if (!QTest::qWaitForWindowActive(outline->window()))
        GTEST_SKIP() << "no active window on this platform";
    const auto sub = p->listing().node(URL::fileURL(folder.path("sub"), true));
    ASSERT_NE(sub, nullptr);
    outline->expand(p->model().indexOf(sub.get()));
    const URL childURL = URL::fileURL(folder.path("sub/child.txt"));
    ASSERT_TRUE(waitUntil([&] { return p->listing().node(childURL) != nullptr; }));
    const auto child = p->listing().node(childURL);
    const QModelIndex row = p->model().indexOf(child.get());
    ASSERT_TRUE(row.isValid() && row.parent().isValid());
    p->select({childURL}, true);
    QApplication::processEvents();

    const QRect cell = outline->visualRect(row);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + outline->iconSize().width() + 12, cell.center().y()));
    ASSERT_TRUE(outline->clickToRename().isArmed());
    ASSERT_TRUE(waitUntil([&] { return p->nameEditor().renaming().node() != nullptr; }));
    EXPECT_EQ(p->nameEditor().renaming().node(), child);
    p->nameEditor().cancel();
}

} // namespace
} // namespace vf
