#include "Inspecting/TaggedPhoto.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorTagsCard.h"
#include "Inspector/InspectorViewController.h"
#include "Tags/TagStore.h"
#include "Views/TagField.h"
#include "WindowView/MainSplitViewController.h"

#include "PreviewKeyFixture.h"

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace vf {
namespace {

// The helpers keep nothing between calls: they read the widgets anew each time, which lets a
// waitUntil condition call them until the rows are right.
class AppInspector : public AppPreviewKey {
protected:
    // The shown Information rows as title and plain value.
    static std::vector<std::pair<QString, QString>> rows(const InspectorViewController& inspector)
    {
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& [title, value] : inspector.informationRows()->shown()) {
            const auto* label = qobject_cast<const QLabel*>(value);
            // A value that is no QLabel keeps its title with an empty text, so the number and
            // order of the rows stay true.
            shown.emplace_back(title, label ? label->text() : QString());
        }
        return shown;
    }
    static QString row(const InspectorViewController& inspector, const QString& title)
    {
        for (const auto& [shownTitle, value] : rows(inspector))
            if (shownTitle == title)
                return value;
        // A row that is not shown reads the same as one with an empty value. Conditions that wait
        // for a certain text can therefore start before the row exists.
        return {};
    }
    // The Media card's rows as title and text, a position by its coordinates.
    static std::vector<std::pair<QString, QString>> mediaRows(const InspectorViewController& inspector)
    {
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& [title, value] : inspector.mediaRows()->shown()) {
            // Unlike rows(), this leaves out a row whose value is neither a position nor a label.
            if (const auto* position = qobject_cast<const InspectorCoordinatesView*>(value))
                shown.emplace_back(title, position->text()->text());
            else if (const auto* label = qobject_cast<const QLabel*>(value))
                shown.emplace_back(title, label->text());
        }
        return shown;
    }
};

// Get Info on one file from its context menu opens the inspector on the file's Information rows;
// Ctrl+I closes it and opens it again on the same rows.
TEST_F(AppInspector, GetInfoOnOneFileShowsItsInformationRowsAndControlIToggles)
{
    const URL a = URL::fileURL(tree.file("work/a.txt", std::string(1000, 'a')));
    tree.file("work/b.txt", "bb");
    struct stat status {};
    ASSERT_EQ(::stat(a.path().c_str(), &status), 0);
    // st_blocks counts units of 512 bytes: 8 of them make the 4,096 bytes behind "4 KB" below. A
    // file system that packs small files or uses larger blocks would show another size on disk.
    if (status.st_blocks * 512 != 4096)
        GTEST_SKIP() << "the file system does not give a 1,000-byte file one 4,096-byte block";
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    // Closed at the start, or finding it open after Get Info would prove nothing.
    ASSERT_TRUE(split.isInspectorCollapsed());

    pane.select({a}, true);
    QAction* getInfo = getInfoOfContextMenu(pane, a);
    ASSERT_NE(getInfo, nullptr);
    getInfo->trigger();
    // trigger() runs the action without a click, so the menu is still to be closed; an open pop-up
    // would take the keys pressed later.
    closeMenus();
    ASSERT_FALSE(split.isInspectorCollapsed());
    InspectorViewController& inspector = *split.inspector();
    ASSERT_TRUE(test::waitUntil([&] { return !rows(inspector).empty(); }));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("a.txt"));
    EXPECT_EQ(row(inspector, QStringLiteral("Size on disk")), QStringLiteral("4 KB"));
    EXPECT_EQ(row(inspector, QStringLiteral("Logical size")), QStringLiteral("1 KB (1,000 bytes)"));
    std::vector<QString> titles;
    for (const auto& [title, value] : rows(inspector))
        titles.push_back(title);
    // Compares the whole list, so an additional row or another order fails as well.
    EXPECT_EQ(titles, (std::vector<QString> {QStringLiteral("Size on disk"), QStringLiteral("Logical size"),
                                             QStringLiteral("Created"), QStringLiteral("Modified"),
                                             QStringLiteral("Where")}));
    EXPECT_TRUE(inspector.isShowingInformation());

    pane.outline()->setFocus();
    // The shortcut is pressed only once the list really has the keyboard.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(split.isInspectorCollapsed());
    press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_FALSE(split.isInspectorCollapsed());
    // Not waited for: the reopened inspector has to show the file and its rows at once.
    EXPECT_EQ(inspector.shownURLs(), std::vector<URL> {a});
    EXPECT_EQ(row(inspector, QStringLiteral("Logical size")), QStringLiteral("1 KB (1,000 bytes)"));
}

// A web page's preview is made by the application, above the window's own folders: the inspector
// shows it as the preview panel does, in the tall box, not as the compact card.
TEST_F(AppInspector, AWebPageShowsItsRichPreviewInTheTallBox)
{
    const URL page = URL::fileURL(tree.file("work/page.html", "<html><body><p>Hello</p></body></html>"));
    BrowserViewController& pane = open(tree.path("work"), 1);
    pane.select({page}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    ASSERT_FALSE(m_window->split().isInspectorCollapsed());
    // The rich preview is null until it has been made, which can be after the inspector opened.
    ASSERT_TRUE(test::waitUntil([&] { return inspector.richPreview() != nullptr; }));
    // Asks by the class name in the meta-object, namespace included, so the view's header is not
    // needed here.
    EXPECT_TRUE(inspector.richPreview()->inherits("vf::HTMLPreviewView"));
    EXPECT_EQ(inspector.previewBox()->height(), InspectorViewController::richBoxHeight);
}

// Get Info on a photo that exiftool tagged with a position shows its Media card: the camera
// facts, the coordinates with their links, and the Dimensions row the facts brought; a click on
// Copy Coordinates leaves only the coordinates on the clipboard.
TEST_F(AppInspector, GetInfoOnAPhotoShowsItsMediaCard)
{
    if (!test::hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    // taggedPhoto() is handed a bare path, so its folder is made first; tree.file() makes the
    // folders of its own paths.
    tree.folder("work");
    const std::string path = test::taggedPhoto(tree.path("work/berlin.jpg"));
    ASSERT_FALSE(path.empty());
    tree.file("work/notes.txt", "notes");
    const URL photo = URL::fileURL(path);
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    ASSERT_TRUE(split.isInspectorCollapsed());

    pane.select({photo}, true);
    QAction* getInfo = getInfoOfContextMenu(pane, photo);
    ASSERT_NE(getInfo, nullptr);
    getInfo->trigger();
    closeMenus();
    InspectorViewController& inspector = *split.inspector();
    // The card may not exist yet, so the pointer is tested before its visibility.
    ASSERT_TRUE(test::waitUntil([&] { return inspector.mediaCard() && inspector.mediaCard()->isVisibleTo(&inspector); }));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("berlin.jpg"));
    EXPECT_EQ(mediaRows(inspector), (std::vector<std::pair<QString, QString>> {
                                        {QStringLiteral("Exposure"), QStringLiteral("1/250 s")},
                                        {QStringLiteral("Aperture"), QStringLiteral("ƒ/1.8")},
                                        {QStringLiteral("GPS coordinates"), QStringLiteral("52.520008, 13.404954")}}));
    EXPECT_EQ(row(inspector, QStringLiteral("Dimensions")), QStringLiteral("32 × 24"));
    // Index 2 is the place right after "Size on disk" and "Logical size". at() throws if there are
    // fewer rows instead of reading past the end.
    EXPECT_EQ(rows(inspector).at(2).first, QStringLiteral("Dimensions"));

    InspectorCoordinatesView* position = inspector.media()->coordinatesView();
    ASSERT_NE(position, nullptr);
    // A known text goes in first, so the wait below can end only through the click and not through
    // coordinates already on the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    inspector.scrollView()->ensureWidgetVisible(position->copyButton());
    QTest::mouseClick(position->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [] { return QApplication::clipboard()->text() == QStringLiteral("52.520008, 13.404954"); }));
    // The row also offers links for the position; none of them may come along as a URL with the
    // copied text.
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasUrls());
}

// Two files selected: Ctrl+I opens the inspector on their count, then on how many folders and
// files they are; Get Info from their context menu opens it on the same.
TEST_F(AppInspector, TwoFilesShowTheirCountThenFoldersAndFilesByControlIAndGetInfo)
{
    const URL a = URL::fileURL(tree.file("work/a.txt", "aaaa"));
    const URL b = URL::fileURL(tree.file("work/b.txt", "bb"));
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    InspectorViewController& inspector = *split.inspector();
    pane.select({a, b}, true);

    press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_FALSE(split.isInspectorCollapsed());
    EXPECT_EQ(inspector.titleText(), QStringLiteral("2 items"));
    // The title is right at once, the counts may follow later. After this wait the size is
    // complete too: 4 + 2 bytes make "6 bytes".
    ASSERT_TRUE(test::waitUntil([&] { return row(inspector, QStringLiteral("Files")) == QStringLiteral("2"); }));
    EXPECT_EQ(row(inspector, QStringLiteral("Folders")), QStringLiteral("0"));
    EXPECT_EQ(row(inspector, QStringLiteral("Logical size")), QStringLiteral("6 bytes"));

    press(Qt::Key_I, Qt::ControlModifier);
    // Closed again, so that it is Get Info alone that opens it the second time.
    ASSERT_TRUE(split.isInspectorCollapsed());
    // The menu is opened on b only, yet both files are selected; the inspector has to show the
    // selection and not just the clicked row.
    QAction* getInfo = getInfoOfContextMenu(pane, b);
    ASSERT_NE(getInfo, nullptr);
    getInfo->trigger();
    closeMenus();
    ASSERT_FALSE(split.isInspectorCollapsed());
    EXPECT_EQ(inspector.shownURLs(), (std::vector<URL> {a, b}));
    EXPECT_EQ(inspector.titleText(), QStringLiteral("2 items"));
    ASSERT_TRUE(test::waitUntil([&] { return row(inspector, QStringLiteral("Files")) == QStringLiteral("2"); }));
    EXPECT_EQ(row(inspector, QStringLiteral("Folders")), QStringLiteral("0"));
}

// A tag typed into the Tags card lands on the file, in the store and in the pane's row; a tag
// given to the file elsewhere shows in the card.
TEST_F(AppInspector, ATagTypedInTheTagsCardLandsOnTheFileAndOneGivenElsewhereShowsInTheCard)
{
    const std::string path = tree.file("work/a.txt", "a");
    // This attribute stays on the file. It does no harm to the checks, which read only the tags
    // and the mirror attribute.
    if (::lsetxattr(path.c_str(), "user.vellfiles.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    tree.file("work/b.txt", "b");
    const URL a = URL::fileURL(path);
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({a}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    InspectorTagsCard* tags = inspector.tagsCard();
    ASSERT_NE(tags, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return tags->card()->isVisible(); }));

    TagField* field = tags->field();
    inspector.scrollView()->ensureWidgetVisible(field);
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->viewport()->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));
    // The comma ends the tag and is not part of it, while the space is: the stored name is "Very
    // Urgent".
    QTest::keyClicks(QApplication::focusWidget(), "Very Urgent,");
    // Reads the file's attributes on every call, so the wait below sees what was stored and not
    // what the field displays.
    const auto names = [&path] {
        QStringList found;
        for (const FinderTag& tag : TagStore::read(path, FinderTag::systemLabels()))
            found << tag.name;
        return found;
    };
    ASSERT_TRUE(test::waitUntil([&] { return names() == QStringList {"Very Urgent"}; }));
    // Zero-filled because lgetxattr adds no closing NUL: the name takes 11 of the 64 bytes and the
    // next zero ends the string for EXPECT_STREQ.
    char mirror[64] {};
    EXPECT_EQ(::lgetxattr(path.c_str(), TagStore::mirrorAttribute, mirror, sizeof mirror), 11);
    EXPECT_STREQ(mirror, "Very Urgent");
    const FileEntry entry = *FileEntry::fromURL(a);
    // The pane's model is asked separately, as its row can learn of the tag later than the file
    // has it.
    EXPECT_TRUE(test::waitUntil([&] { return pane.model().hooks().tags(entry) == QStringList {"Very Urgent"}; }));

    // The list takes the keyboard back, and the file gets a colour tag from elsewhere.
    pane.outline()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    FinderTag red;
    for (const FinderTag& tag : FinderTag::standard())
        if (tag.name == QStringLiteral("Red"))
            red = tag;
    // The file has no Red yet, so toggling adds it. This goes through the tag service and past the
    // card, which has to notice the change by itself and put Red after the tag it already shows.
    test::runTask(m_services->tags().toggle(red, {a}, nullptr));
    EXPECT_TRUE(test::waitUntil([&] { return field->shown() == (QStringList {"Very Urgent", "Red"}); }));
}

// A file and a folder: the folder's size counts once the pane has measured it.
TEST_F(AppInspector, AFileAndAFolderAddUpOnceThePaneMeasuredTheFolder)
{
    const URL file = URL::fileURL(tree.file("work/a.txt", std::string(1000, 'a')));
    tree.file("work/folder/inside.txt", std::string(2000, 'b'));
    const URL folder = URL::fileURL(tree.path("work/folder"), true);
    BrowserViewController& pane = open(tree.path("work"), 2);
    pane.select({file, folder}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *m_window->split().inspector();
    ASSERT_FALSE(m_window->split().isInspectorCollapsed());
    EXPECT_EQ(inspector.titleText(), QStringLiteral("2 items"));
    // 1,000 bytes of the file and 2,000 inside the folder make "3 KB"; until the folder is
    // measured its share is missing. On failure the row's last text is printed.
    EXPECT_TRUE(test::waitUntil([&] { return row(inspector, QStringLiteral("Logical size")) == QStringLiteral("3 KB"); }))
        << row(inspector, QStringLiteral("Logical size")).toStdString();
    EXPECT_EQ(row(inspector, QStringLiteral("Folders")), QStringLiteral("1"));
    // Only the selected items count: inside.txt adds to the size but not to the number of files.
    EXPECT_EQ(row(inspector, QStringLiteral("Files")), QStringLiteral("1"));
}

} // namespace
} // namespace vf
