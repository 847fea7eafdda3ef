/*
 * Drives the list's item model without a view, then checks the column table that it shares with
 * the settings. Rows go in as file nodes through a reset, an insertion, a set of changes or a
 * folder's children, and are read back by index, by node pointer and by cell role. Signal spies
 * and Qt's model tester watch how a change is announced, since a right final state can still hide
 * a reset or a wrong row range. Hooks stand in for answers that come from outside the model, such
 * as folder sizes, tags and dimming. The width tests need no model: they work on a plain vector
 * with one width per column.
 */
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "Platform/URL.h"
#include "Prefs/ListColumn.h"
#include "Support/Format.h"

#include "../Browser/PaneModelFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::entryOf;
using test::Item;

// Each call makes a node of its own, so tests can tell rows apart by pointer even where the
// entries look alike.
std::shared_ptr<FileNode> nodeOf(const FileEntry& entry)
{
    return std::make_shared<FileNode>(entry);
}

// Numbers the names from zero: nodes(3) gives /d/f0, /d/f1 and /d/f2. Two batches in one model
// need different prefixes to keep their paths apart.
FileNodes nodes(int count, const std::string& prefix = "/d/f")
{
    FileNodes result;
    for (int i = 0; i < count; ++i)
        result.push_back(nodeOf(test::file(prefix + std::to_string(i), i)));
    return result;
}

// Turns an identifier into its section, so a test using it doesn't depend on the order of the
// columns. An unknown identifier is expected to come back negative.
int column(const char* id)
{
    return ListColumns::indexOf(QString::fromLatin1(id));
}

TEST(ListingModel, ProgressiveBatchesInsertRowsWithoutAReset)
{
    ListingModel model;
    // In fatal mode the tester ends the run as soon as the model's signals and its rows disagree,
    // even if the rows come out right at the end.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FileNodes first = nodes(300, "/d/a");
    model.reset(first);
    // Both spies start after the first reset, so they count only what the insertion emits.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    // The second batch interleaves with the first: every other row is new.
    FileNodes merged;
    // Positions count in the finished list, not in the list before the batch. Taking the size just
    // before each new node is pushed gives 1, 3, 5 and so on up to 599.
    std::vector<int> inserted;
    FileNodes second = nodes(300, "/d/b");
    for (std::size_t i = 0; i < 300; ++i) {
        merged.push_back(first[i]);
        inserted.push_back(static_cast<int>(merged.size()));
        merged.push_back(second[i]);
    }
    // Ten new rows, at positions 1 to 19, land above old row 10, so the persistent index has to
    // move to row 20 and keep its node.
    const QPersistentModelIndex kept = model.index(10, 0);
    model.insert(second, inserted);

    EXPECT_EQ(resets.count(), 0);
    // No two new rows are neighbours, so each is a run of its own and is announced by itself.
    EXPECT_EQ(inserts.count(), 300);
    ASSERT_EQ(model.rowCount(), 600);
    for (int r = 0; r < 600; ++r)
        ASSERT_EQ(model.node(model.index(r, 0)), merged[static_cast<std::size_t>(r)]) << r;
    EXPECT_EQ(kept.row(), 20);
    EXPECT_EQ(model.node(kept), first[10]);
}

// A rename or a watcher's few items move rows by a small change: every row is then found where
// it is, a row that left is not found, and the index of all rows is not made again. A big change
// makes it again once.
TEST(ListingModel, RowsAreFoundAfterSmallChangesWithoutIndexingEveryRowAgain)
{
    const auto evenRows = [](int count) {
        std::vector<int> rows;
        for (int k = 0; k < count; ++k)
            rows.push_back(2 * k);
        return rows;
    };
    // Steps build on one another in the same model, so positions must fit the rows left by the
    // step before: 1000 rows through the two renames, 1004 after the additions, then 1002. The
    // build count is a running total too: it stays at 1 until the last step makes it 2.
    struct Step {
        const char* what;
        std::vector<int> removed;    // indexes in the rows before
        std::vector<int> inserted;   // positions in the rows after
        std::size_t builds;          // of the whole index once every row was looked up
    };
    const std::vector<Step> steps {
        {"a rename to a later place", {10}, {700}, 1},
        {"a rename to an earlier place", {800}, {3}, 1},
        {"items added at both ends and inside", {}, {0, 1, 500, 1002}, 1},
        {"items removed at both ends", {0, 1002}, {}, 1},
        {"a removed row's place taken again", {400}, {400}, 1},
        {"a big change", {}, evenRows(300), 2},
    };
    ListingModel model;
    FileNodes rows = nodes(1000);
    model.reset(rows);
    // A lookup comes before the count is read, so the steps start from an index that is known to
    // exist.
    ASSERT_TRUE(model.indexOf(rows[0].get()).isValid());
    ASSERT_EQ(model.rowIndexBuilds(), 1u);
    int made = 0;
    for (const Step& step : steps) {
        // Holds on to the removed nodes. Their addresses stay valid for the lookups below and
        // can't be reused by a new node, which would make a removed row seem to be found.
        FileNodes gone;
        // Erases from the back so that the positions still to come stay right. With {0, 1002},
        // erasing row 0 first would move the row meant by 1002 up to 1001.
        for (auto it = step.removed.rbegin(); it != step.removed.rend(); ++it) {
            gone.push_back(rows[std::size_t(*it)]);
            rows.erase(rows.begin() + *it);
        }
        // Goes in ascending order, since each position counts the new rows above it: every
        // insertion then lands at its final place.
        for (const int at : step.inserted)
            rows.insert(rows.begin() + at, nodeOf(test::file("/d/new" + std::to_string(made++))));
        model.apply(rows, BrowserListing::Changes {step.removed, step.inserted, {}, false});
        ASSERT_EQ(model.rows(), rows) << step.what;
        // Looks up every row before the build count is read, so an index made only on demand would
        // have been made by then.
        for (std::size_t r = 0; r < rows.size(); ++r)
            ASSERT_EQ(model.indexOf(rows[r].get()).row(), int(r)) << step.what << " row " << r;
        for (const auto& node : gone)
            EXPECT_FALSE(model.indexOf(node.get()).isValid()) << step.what;
        EXPECT_EQ(model.rowIndexBuilds(), step.builds) << step.what;
    }
}

TEST(ListingModel, ContiguousInsertionIsOneBatch)
{
    ListingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FileNodes rows = nodes(3);
    model.reset(rows);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    FileNodes more = rows;
    FileNodes extra = nodes(4, "/d/z");
    more.insert(more.end(), extra.begin(), extra.end());
    // Positions 3 to 6 follow one another after rows 0 to 2, so the four rows form one run and are
    // announced once.
    model.insert(extra, {3, 4, 5, 6});
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(model.rowCount(), 7);
}

TEST(ListingModel, FolderChildrenAppearOnlyWhenReadAndNeverFromRowCount)
{
    ListingModel model;
    auto folder = nodeOf(test::folder("/d/sub"));
    auto file = nodeOf(test::file("/d/x", 5));
    std::vector<std::shared_ptr<FileNode>> asked;
    // Only records the request and leaves the folder unread, so the second fetchMore below meets a
    // read that is still pending.
    model.hooks().loadChildren = [&](const std::shared_ptr<FileNode>& n) { asked.push_back(n); };
    model.reset({folder, file});

    const QModelIndex folderIndex = model.index(0, 0);
    // An unread folder claims to have children so that it can be opened, yet counts no rows.
    // Whoever asks for the count must not take zero to mean an empty folder.
    EXPECT_TRUE(model.hasChildren(folderIndex));
    EXPECT_FALSE(model.hasChildren(model.index(1, 0)));
    EXPECT_EQ(model.rowCount(folderIndex), 0);
    // Checked before the tester is attached, because the tester may fetch by itself and the list
    // would no longer show what hasChildren and rowCount do alone.
    EXPECT_TRUE(asked.empty());

    // The tester expands (fetches) by itself; a folder is asked for once however often.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.fetchMore(folderIndex);
    model.fetchMore(folderIndex);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), folder);

    // The read lands: the listing sets the children, the model shows them.
    auto child = nodeOf(test::file("/d/sub/inner", 1));
    // Both links, child to parent and parent to children, are in place before the model is told,
    // since the checks below go down from the folder and back up from the child.
    child->parent = folder;
    folder->children = FileNodes {child};
    model.childrenChanged(folder);
    ASSERT_EQ(model.rowCount(folderIndex), 1);
    const QModelIndex childIndex = model.index(0, 0, folderIndex);
    EXPECT_EQ(model.node(childIndex), child);
    EXPECT_EQ(model.parent(childIndex), folderIndex);
    EXPECT_EQ(model.indexOf(child.get()), childIndex);
    // Once the children are set there is nothing left to ask for, so the folder isn't read again.
    EXPECT_FALSE(model.canFetchMore(folderIndex));

    // A reload drops the snapshot of the children with the rows.
    model.reset({file});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(ListingModel, FiltersAndResultsStopFoldersFromExpandingButNotGroups)
{
    ListingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto folder = nodeOf(test::folder("/d/sub"));
    auto header = nodeOf(test::folder("/d"));
    // The group part is what sets this node apart from the plain folder beside it: both are made
    // from folder entries, and neither has children set.
    header->group = std::make_unique<FileNode::Group>(FileNode::Group {QStringLiteral("Documents"), QStringLiteral("3")});
    model.reset({header, folder});
    model.setFoldersExpand(false);
    EXPECT_TRUE(model.hasChildren(model.index(0, 0)));
    EXPECT_FALSE(model.hasChildren(model.index(1, 0)));
    // A group header can't be selected, while the folder that can't expand still can.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Documents");
    EXPECT_EQ(model.data(model.index(0, 0), ListingModel::groupDetailRole).toString(), "3");
    for (int column = 1; column < model.columnCount(); ++column)
        EXPECT_EQ(model.data(model.index(0, column), ListingModel::groupDetailRole).toString(), "")
            << "the detail is drawn once, beside the title, not in column " << column;
}

TEST(ListingModel, OutOfRangeQuestionsAnswerNothing)
{
    ListingModel model;
    EXPECT_FALSE(model.index(0, 0).isValid());
    model.reset(nodes(2));
    // Two rows make 0 and 1 valid, so row 2 is the first one past the end; the column bound below
    // is tested in the same way.
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, ListColumns::count()).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    // The invalid index is handed on to node(), which has to answer null.
    EXPECT_EQ(model.node(model.index(5, 0)), nullptr);
}

TEST(ListingModel, CellTexts)
{
    ListingModel model;
    auto folder = nodeOf(test::folder("/d/sub"));
    auto file = nodeOf(entryOf(Item {"/d/report.txt", false, 2048, false, std::nullopt, QStringLiteral("Plain Text")}));
    model.reset({folder, file});

    // A folder's size is "…" until measured, then the measured size.
    EXPECT_EQ(model.text(*folder, column("size")), QStringLiteral("…"));
    // The hooks are added one at a time to the same folder, so each expectation shows the effect
    // of the latest one.
    model.hooks().folderSize = [](const FileEntry&) { return std::optional<std::int64_t>(4096); };
    EXPECT_NE(model.text(*folder, column("size")), QStringLiteral("…"));
    // The size hook still answers 4096 here: a folder that can't be measured shows the dash
    // whatever size is on offer.
    model.hooks().canMeasure = [](const FileEntry&) { return false; };
    EXPECT_EQ(model.text(*folder, column("size")), QStringLiteral("—"));

    EXPECT_EQ(model.text(*file, column("kind")), "Plain Text");
    EXPECT_EQ(model.text(*file, column("extension")), "txt");
    EXPECT_EQ(model.text(*file, column("name")), "report");
    model.setShowsExtensions(true);
    EXPECT_EQ(model.text(*file, column("name")), "report.txt");
    EXPECT_EQ(model.text(*file, column("modified")), QStringLiteral("—"));
    // No mediaText hook is set in this test, so the media column falls back to the dash.
    EXPECT_EQ(model.text(*file, column("duration")), QStringLiteral("—"));
    // The alignment also carries a vertical part, so only the right-aligned bit is compared.
    EXPECT_EQ(model.data(model.index(1, column("size")), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
}

// Each column's row gives its header, its alignment (header and cells alike) and its cells' text:
// no column shows another's text (an unknown one once showed the kind), and every column of the
// table is here.
TEST(ListingModel, EveryColumnHasItsOwnTitleAlignmentAndText)
{
    ListingModel model;
    model.setShowsExtensions(true);
    model.hooks().tags = [](const FileEntry&) { return QStringList {"red", "work"}; };
    // Repeats the identifier it was asked for, so a media cell that asks for the wrong column
    // shows it in its text: "width" must give "media width".
    model.hooks().mediaText = [](const FileEntry&, const QString& column) { return "media " + column; };
    auto file = nodeOf(entryOf(Item {"/d/report.txt", false, 2048, false, std::nullopt, QStringLiteral("Plain Text")}));
    model.reset({file});
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const struct {
        const char* id;
        QString title;
        Qt::Alignment alignment;
        QString text;
    } cases[] {
        {"name", "Name", left, "report.txt"},
        {"modified", "Date Modified", left, "—"},
        {"created", "Date Created", left, "—"},
        {"added", "Date Added", left, "—"},
        {"size", "Size", right, Format::bytes(2048)},
        {"kind", "Kind", left, "Plain Text"},
        {"tags", "Tags", left, "red, work"},
        {"extension", "Extension", left, "txt"},
        {"dimensions", "Dimensions", left, "media dimensions"},
        {"width", "Width", right, "media width"},
        {"height", "Height", right, "media height"},
        {"duration", "Duration", right, "media duration"},
        {"location", "Where", left, Format::tildePath(URL::fileURL("/d", true))},
    };
    // A column added to the table fails here until it gets a row above, which keeps new columns
    // from going unchecked.
    ASSERT_EQ(std::size(cases), std::size_t(ListColumns::count()));
    for (const auto& c : cases) {
        const int section = column(c.id);
        ASSERT_GE(section, 0) << c.id;
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), c.title) << c.id;
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(), c.alignment)
            << c.id;
        const QModelIndex cell = model.index(0, section);
        EXPECT_EQ(model.data(cell, Qt::TextAlignmentRole).value<Qt::Alignment>(), c.alignment) << c.id;
        EXPECT_EQ(model.data(cell).toString(), c.text) << c.id;
    }
}

TEST(ListingModel, NamesThatAreNotUtf8ShowTheirBytesEscaped)
{
    ListingModel model;
    model.setShowsExtensions(true);
    // The byte e9 opens a longer UTF-8 sequence, but a dot follows it, so the name can't be
    // decoded. The dot also ends the hex escape in the literal; a letter from a to f there would
    // be read as part of it.
    auto odd = nodeOf(test::file(std::string("/d/caf\xe9.txt")));
    model.reset({odd});
    const QString shown = model.data(model.index(0, 0)).toString();
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();
    EXPECT_EQ(shown, displayString("caf\xe9.txt"));
}

TEST(ListingModel, HiddenAndCutItemsAreDimmed)
{
    ListingModel model;
    const URL hiddenURL = URL::fileURL("/d/.secret");
    // This entry is dimmed by its own flag: the hook below answers false for its path.
    FileEntry hidden(hiddenURL, hiddenURL.lastPathComponent(), false, false, true, false, false, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Document"), std::nullopt, std::nullopt);
    auto plain = nodeOf(test::file("/d/plain"));
    auto cut = nodeOf(test::file("/d/cut"));
    model.reset({nodeOf(hidden), plain, cut});
    model.hooks().isDimmed = [](const FileEntry& e) { return e.url().path() == "/d/cut"; };
    EXPECT_TRUE(model.data(model.index(0, 0), ListingModel::dimmedRole).toBool());
    EXPECT_FALSE(model.data(model.index(1, 0), ListingModel::dimmedRole).toBool());
    // Asks in column 3 and not in the first one, since dimming belongs to the whole row.
    EXPECT_TRUE(model.data(model.index(2, 3), ListingModel::dimmedRole).toBool());
}

// The optional columns of the list are the settings' columns, one for one, and sort first in the
// same direction as the settings say.
TEST(ListColumns, TheOptionalColumnsAreTheSettingsColumns)
{
    int optional = 0;
    // Checks the match from the table's side: a row has a setting exactly when it is optional. The
    // count after the loop covers the other side, so a setting without a column is noticed too.
    for (const ListColumns::Column& row : ListColumns::all()) {
        const std::optional<ListColumn> setting = ListColumn::fromRawValue(QLatin1String(row.identifier));
        EXPECT_EQ(setting.has_value(), row.optional) << row.identifier;
        if (!setting)
            continue;
        ++optional;
        EXPECT_EQ(setting->ascending(), row.ascending) << row.identifier;
        EXPECT_EQ(ListColumns::title(column(row.identifier)), setting->title()) << row.identifier;
    }
    EXPECT_EQ(optional, int(ListColumn::allCases().size()));
}

TEST(ListColumns, FittingTheNameColumnAndShrinkingToTheWidth)
{
    // Name takes what Date Modified (170), Size (84) and Kind (150) leave, never below 160.
    EXPECT_EQ(ListColumns::fittedNameWidth(900, {170, 84, 150}), 900 - 404);
    // The other columns need 404, more than the 300 there is, so what is left falls below zero and
    // the minimum is used.
    EXPECT_EQ(ListColumns::fittedNameWidth(300, {170, 84, 150}), 160);

    // A width of -1 marks a column that isn't shown; the four set below are the visible ones.
    std::vector<int> widths(static_cast<std::size_t>(ListColumns::count()), -1);
    // Returns a reference, so an assignment through it writes into the vector.
    const auto at = [&](const char* id) -> int& { return widths[static_cast<std::size_t>(column(id))]; };
    at("name") = 340;
    at("modified") = 170;
    at("size") = 84;
    at("kind") = 150;
    // Visible total 744; at 650 Kind gives 70 then Date Modified 24.
    ListColumns::fitToWidth(650, widths);
    EXPECT_EQ(at("kind"), 80);
    EXPECT_EQ(at("modified"), 146);
    EXPECT_EQ(at("name"), 340);
    EXPECT_EQ(at("size"), 84);
    // Far too narrow: everything at its minimum, Size untouched.
    ListColumns::fitToWidth(100, widths);
    // The minimums win over the width asked for: 80, 110, 160 and 84 still add up to 434 in a
    // width of 100.
    EXPECT_EQ(at("kind"), 80);
    EXPECT_EQ(at("modified"), 110);
    EXPECT_EQ(at("name"), 160);
    EXPECT_EQ(at("size"), 84);

    // Growing back: the last shrunk (Date Modified) is restored first, then Kind, then Name takes
    // the rest. 434 shown; at 510 Date Modified gets 60, Kind 16.
    ListColumns::growToWidth(510, widths);
    EXPECT_EQ(at("modified"), 170);
    EXPECT_EQ(at("kind"), 96);
    EXPECT_EQ(at("name"), 160);
    // Kind gets back its missing 54 first, then Name takes all that is left, 796, going past the
    // 340 it began with.
    ListColumns::growToWidth(1200, widths);
    EXPECT_EQ(at("kind"), 150);
    EXPECT_EQ(at("size"), 84);
    EXPECT_EQ(at("name"), 1200 - 170 - 84 - 150);
    // Nothing free: nothing changes.
    const auto before = widths;
    // The columns fill 1200 by now. Growing to a smaller width must leave them alone, because
    // shrinking is the work of fitToWidth.
    ListColumns::growToWidth(300, widths);
    EXPECT_EQ(widths, before);

    // Text half as wide again: shrunk columns grow back to their widths times 1.5, never less
    // than their own widths for smaller text.
    at("kind") = 80;
    // Kind's own width of 150 times 1.5 is 225, and 2000 leaves room enough to reach it.
    ListColumns::growToWidth(2000, widths, 1.5);
    EXPECT_EQ(at("kind"), 225);
    EXPECT_EQ(ListColumns::scaledWidth(column("size"), 1.5), 126);
    // Scaling down would give about 67, so the column's own 84 holds as the lower bound.
    EXPECT_EQ(ListColumns::scaledWidth(column("size"), 0.8), 84);
}

} // namespace
} // namespace vf
