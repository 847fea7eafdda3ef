/*
 * Checks how a recipe and a list of items become proposed operations: which items the filter
 * selects, what name or folder each one gets, and which are skipped with a reason or counted as
 * unaffected. Expansion only proposes, so no test here renames or moves anything. Tests about
 * names already in use need real files in a temporary tree, because those names are read from the
 * folder; many others use items made of bare facts. Order is checked closely, since numbers and
 * collision suffixes are handed out along it.
 */
#include "Plans/PlanExpander.h"

#include "Platform/LosslessText.h"

#include "TestSupport/TempTree.h"

#include <QLocale>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {
namespace {

using test::TempTree;
using DateSource = PlanRecipe::DateSource;
using GroupKey = PlanRecipe::GroupKey;
using Transform = PlanRecipe::NameTransform;

// Local wall-clock times: names render in the zone the process runs in, whatever TZ says.
QDateTime local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// utimensat sets access and modification time together, here to the same whole second. The
// creation time can't be set this way and stays the moment the test made the file.
void setModified(const std::string& path, const QDateTime& when)
{
    const timespec stamp {when.toSecsSinceEpoch(), 0};
    const timespec times[2] {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A real item on disk as the plan sheet would read it.
PlanItem onDisk(const std::string& path)
{
    auto item = PlanItem::read(URL::fileURL(path));
    EXPECT_TRUE(item) << path;
    return *item;
}

// A file on disk, modified at `when` (its creation is now, so that is its best date).
PlanItem fileAt(TempTree& tree, const std::string& relative, const QDateTime& when)
{
    const std::string path = tree.file(relative, "x");
    setModified(path, when);
    return onDisk(path);
}

// An item that exists only as facts, for what never reads the disk.
PlanItem facts(const std::string& path, bool isFolder = false, std::optional<QDateTime> modified = std::nullopt,
               std::optional<QDateTime> taken = std::nullopt, std::optional<QString> camera = std::nullopt)
{
    const URL url = URL::fileURL(path, isFolder);
    const QString name = losslessText(url.lastPathComponent());
    const QMimeDatabase types;
    // MatchExtension goes by the name alone, so the type is found without a file to read.
    const QMimeType type = isFolder ? types.mimeTypeForName(QStringLiteral("inode/directory"))
                                    : types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // One date serves as both created and modified, and the size stays unknown until a test sets
    // it.
    return PlanItem(url, name, isFolder, QStringLiteral("Document"), type, std::nullopt, modified, modified, taken,
                    std::move(camera));
}

PlanRecipe renaming(const QString& templateText, std::vector<Transform> transforms = {},
                    DateSource source = DateSource::best)
{
    return PlanRecipe {PlanRecipe::Rename {templateText, std::move(transforms)}, {}, source};
}

// The new names in operation order; fails on anything but renames.
QStringList newNames(const PlanExpander::Output& out)
{
    QStringList names;
    for (const ProposedOperation& op : out.operations) {
        const auto* rename = std::get_if<ProposedOperation::Rename>(&op.operation);
        EXPECT_TRUE(rename);
        if (rename)
            names.append(rename->to);
    }
    return names;
}

TEST(PlanExpanderCounter, NumbersFromTheOldestWithAtLeastTwoDigits)
{
    struct Case {
        int count;
        QString first;
        QString last;
    };
    // The number has at least two digits and grows with the count of items: 3 and 12 items give
    // two digits, 100 give three, so that the names also sort correctly as text.
    const std::vector<Case> cases {
        {3, QStringLiteral("Trip 01.jpg"), QStringLiteral("Trip 03.jpg")},
        {12, QStringLiteral("Trip 01.jpg"), QStringLiteral("Trip 12.jpg")},
        {100, QStringLiteral("Trip 001.jpg"), QStringLiteral("Trip 100.jpg")},
    };
    for (const Case& c : cases) {
        TempTree tree;
        std::vector<PlanItem> items;
        // Given newest first and named against their age, so neither order nor name can pass.
        for (int i = 0; i < c.count; ++i)
            items.push_back(fileAt(tree, "Trip/p" + std::to_string(i) + ".jpg", local(2020, 1, 1).addDays(c.count - i)));
        const auto out = PlanExpander::expand(renaming(QStringLiteral("{parent} {n}")), items,
                                              URL::fileURL(tree.path("Trip"), true));
        ASSERT_EQ(out.operations.size(), std::size_t(c.count)) << c.count;
        const QStringList names = newNames(out);
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        const auto& oldest = std::get<ProposedOperation::Rename>(out.operations.front().operation);
        // Item i is dated count - i days after January 1: of three items p0 gets January 4 and p2
        // January 2, so the last one given is the oldest.
        EXPECT_EQ(oldest.url, items.back().url) << "the oldest is numbered first";
        EXPECT_TRUE(out.skipped.empty());
        EXPECT_EQ(out.unaffected, 0);
    }
}

TEST(PlanExpanderCounter, TwelveInTripGoInOrderOneToTwelve)
{
    TempTree tree;
    std::vector<PlanItem> items;
    // File i was modified ages[i] days before July 1. The numbers 0 to 11 occur once each, so no
    // two files tie and the expected order is unambiguous.
    const std::array<int, 12> ages {5, 11, 0, 7, 2, 9, 1, 10, 3, 6, 8, 4};
    for (std::size_t i = 0; i < ages.size(); ++i)
        items.push_back(fileAt(tree, "Trip/IMG_" + std::to_string(i) + ".JPG", local(2024, 7, 1).addDays(-ages[i])));
    // The base folder is left empty here, and yet the names begin with Trip: {parent} comes from
    // the folder of the item itself.
    const auto out = PlanExpander::expand(renaming(QStringLiteral("{parent} {n}")), items, {});
    ASSERT_EQ(out.operations.size(), 12u);
    for (int n = 1; n <= 12; ++n) {
        const auto& rename = std::get<ProposedOperation::Rename>(out.operations[std::size_t(n - 1)].operation);
        // The n-th oldest has age 12 - n.
        const auto at = std::find(ages.begin(), ages.end(), 12 - n) - ages.begin();
        EXPECT_EQ(rename.url, items[std::size_t(at)].url) << n;
        EXPECT_EQ(rename.to, QStringLiteral("Trip %1.JPG").arg(n, 2, 10, QLatin1Char('0')));
    }
}

TEST(PlanExpanderDates, ItemsWithoutTheDateAreSkippedWithTheReasonOfTheSource)
{
    struct Case {
        DateSource source;
        QString templateText;
        std::optional<QString> reason;   // none: the undated item is renamed
    };
    // A missing date matters only if the template uses one; the last case has no date token and
    // renames both items. The source chooses the wording: taken speaks of the metadata, the others
    // say that no date is available.
    const std::vector<Case> cases {
        {DateSource::taken, QStringLiteral("{date} {time}"), QStringLiteral("No date taken in its metadata")},
        {DateSource::taken, QStringLiteral("Trip {Year}"), QStringLiteral("No date taken in its metadata")},
        {DateSource::created, QStringLiteral("{datetime}"), QStringLiteral("No date available")},
        {DateSource::best, QStringLiteral("{monthname}"), QStringLiteral("No date available")},
        {DateSource::taken, QStringLiteral("{name} {n}"), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<PlanItem> items {
            facts("/x/a.jpg", false, local(2024, 8, 1), local(2024, 7, 31, 14, 5, 9)),
            facts("/x/undated.jpg"),
        };
        const auto out = PlanExpander::expand(renaming(c.templateText, {}, c.source), items, {});
        if (c.reason) {
            ASSERT_EQ(out.skipped.size(), 1u) << c.templateText.toStdString();
            EXPECT_EQ(out.skipped[0].item, items[1]);
            EXPECT_EQ(out.skipped[0].reason, *c.reason);
            EXPECT_EQ(out.operations.size(), 1u);
        } else {
            EXPECT_TRUE(out.skipped.empty());
            // The undated item counts as the most distant past.
            EXPECT_EQ(newNames(out), QStringList({QStringLiteral("undated 01.jpg"), QStringLiteral("a 02.jpg")}));
        }
    }
}

TEST(PlanExpanderDates, TwoPhotosOfOneSecondGetDistinctNames)
{
    TempTree tree;
    const QDateTime second = local(2024, 7, 31, 14, 5, 9);
    std::vector<PlanItem> items;
    // b is given before a, so a result that starts with a shows that a tie is settled by name and
    // not by position. c gets no capture date.
    for (const char* name : {"b.jpg", "a.jpg", "c.jpg"}) {
        PlanItem item = onDisk(tree.file(name, "x"));
        if (std::string(name) != "c.jpg")
            item.captureDate = second;
        items.push_back(item);
    }
    const auto out = PlanExpander::expand(renaming(QStringLiteral("{date} {time}"), {}, DateSource::taken), items, {});
    ASSERT_EQ(out.operations.size(), 2u);
    EXPECT_EQ(std::get<ProposedOperation::Rename>(out.operations[0].operation).url, items[1].url) << "ties go by name";
    // Both names would be 2024-07-31 14.05.09.jpg. The first in order keeps it, and the next gets
    // a suffix that counts from 2 and stands before the extension.
    EXPECT_EQ(newNames(out),
              QStringList({QStringLiteral("2024-07-31 14.05.09.jpg"), QStringLiteral("2024-07-31 14.05.09 2.jpg")}));
    // c.jpg is a real file with file dates, but with the source taken expand doesn't fall back on
    // them; it skips the item.
    ASSERT_EQ(out.skipped.size(), 1u);
    EXPECT_EQ(out.skipped[0].item.name, QStringLiteral("c.jpg"));
    EXPECT_EQ(out.skipped[0].reason, QStringLiteral("No date taken in its metadata"));
}

// Under a German default July would read Juli if month names followed the locale. The default is
// process-wide, hence the saving and restoring around each test.
class PlanExpanderRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));   // month names stay English
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

private:
    QLocale m_locale;
};

TEST_F(PlanExpanderRender, TokensTextAndTheExtensionNeverDoubled)
{
    // The photo was taken on July 31 and modified on August 2, so a result shows which date was
    // used. The second item has neither an extension nor a taken date, and the folder has a dot in
    // its name that starts no extension.
    const PlanItem photo = facts("/p/Trip/Beach.JPG", false, local(2024, 8, 2), local(2024, 7, 31, 14, 5, 9),
                                 QStringLiteral("Canon EOS R5"));
    const PlanItem plain = facts("/p/Trip/notes", false, local(2023, 1, 5, 9, 3, 4));
    const PlanItem folder = facts("/p/Trip/Album.2024", true);
    struct Case {
        QString templateText;
        const PlanItem* item;
        int index;
        int width;
        QString expected;
    };
    // The result carries no extension. If the template ends in the item's own, in whatever case,
    // it is cut off once: "{name}.jpg" gives Beach, and "{NAME}.JPG.jpg" keeps the inner one. For
    // notes, which has no extension, ".txt" is ordinary text and stays. Token names ignore case
    // and outer spaces, and an empty or unknown token vanishes, while a brace without its partner
    // stays as text. The width is a minimum: 7 at width 3 gives 007, 1234 isn't cut, and -5 is
    // padded on the left to 0-5.
    const std::vector<Case> cases {
        {QStringLiteral("{date} {time}"), &photo, 1, 2, QStringLiteral("2024-07-31 14.05.09")},
        {QStringLiteral("{datetime}"), &photo, 1, 2, QStringLiteral("2024-07-31 14.05.09")},
        {QStringLiteral("{year}/{month}/{day}"), &photo, 1, 2, QStringLiteral("2024/07/31")},
        {QStringLiteral("{monthname}"), &photo, 1, 2, QStringLiteral("July")},
        {QStringLiteral("{monthname}"), &plain, 1, 2, QStringLiteral("January")},   // falls back to the best date
        {QStringLiteral("{Date}"), &photo, 1, 2, QStringLiteral("2024-07-31")},
        {QStringLiteral("a{ date }b{}c{nope}"), &photo, 1, 2, QStringLiteral("abc")},
        {QStringLiteral("{name}.jpg"), &photo, 1, 2, QStringLiteral("Beach")},
        {QStringLiteral("{NAME}.JPG.jpg"), &photo, 1, 2, QStringLiteral("Beach.JPG")},
        {QStringLiteral("{name}.txt"), &plain, 1, 2, QStringLiteral("notes.txt")},
        {QStringLiteral("{name}"), &folder, 1, 2, QStringLiteral("Album.2024")},
        {QStringLiteral("{parent}-{kind}"), &photo, 1, 2, QStringLiteral("Trip-Document")},
        {QStringLiteral("{camera}"), &photo, 1, 2, QStringLiteral("Canon EOS R5")},
        {QStringLiteral("{camera}"), &plain, 1, 2, QStringLiteral("Unknown camera")},
        {QStringLiteral("{n}"), &photo, 7, 3, QStringLiteral("007")},
        {QStringLiteral("{n}"), &photo, 1234, 3, QStringLiteral("1234")},
        {QStringLiteral("{n}"), &photo, -5, 3, QStringLiteral("0-5")},
        {QStringLiteral("{n}{n}"), &photo, 5, 0, QStringLiteral("55")},
        {QStringLiteral("x{name"), &photo, 1, 2, QStringLiteral("x{name")},
        {QStringLiteral("}{n}{"), &photo, 3, 2, QStringLiteral("}03{")},
    };
    // The source is taken throughout; an item without that date shows its best date here, whereas
    // expand would have skipped it.
    for (const Case& c : cases)
        EXPECT_EQ(PlanExpander::render(c.templateText, *c.item, c.index, c.width, DateSource::taken), c.expected)
            << c.templateText.toStdString();
}

TEST(PlanExpanderTemplates, TokensNormalizedAndWhetherADateIsUsed)
{
    struct Case {
        QString templateText;
        QStringList tokens;
        QString normalized;
        bool usesDate;
    };
    // Tokens come back lowercased, in order and with repeats. Spaces inside the braces are kept,
    // so "{ date }" doesn't count as a date token here, although render accepts it. Normalizing
    // lowercases the token and leaves the text around it alone, and the unclosed "{YEAR" is
    // neither a token nor changed.
    const std::vector<Case> cases {
        {QStringLiteral("Trip {N} {Date}{n}"), {"n", "date", "n"}, QStringLiteral("Trip {n} {date}{n}"), true},
        {QStringLiteral("{ date }"), {" date "}, QStringLiteral("{ date }"), false},
        {QStringLiteral("{name} {parent} {camera}"), {"name", "parent", "camera"},
         QStringLiteral("{name} {parent} {camera}"), false},
        {QStringLiteral("{MonthName}"), {"monthname"}, QStringLiteral("{monthname}"), true},
        {QStringLiteral("plain"), {}, QStringLiteral("plain"), false},
        {QStringLiteral("{}a{YEAR"), {""}, QStringLiteral("{}a{YEAR"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlanExpander::tokens(c.templateText), c.tokens) << c.templateText.toStdString();
        EXPECT_EQ(PlanExpander::normalized(c.templateText), c.normalized) << c.templateText.toStdString();
        EXPECT_EQ(PlanExpander::usesDate(c.templateText), c.usesDate) << c.templateText.toStdString();
    }
    // Seven is also the number of date tokens used in these tests: date, time, datetime, year,
    // month, day and monthname.
    EXPECT_EQ(PlanExpander::dateFormatters().size(), 7u);
}

TEST(PlanExpanderNames, TransformsTrimAndTheExtensionKeepsItsCase)
{
    struct Case {
        std::string name;
        bool isFolder;
        QString templateText;
        std::vector<Transform> transforms;
        std::string expected;   // bytes
    };
    // Transforms apply to the name without its extension and run in the order given: "My  Photo"
    // is lowercased, then its two spaces become one dash, and .JPG stays as it was. A folder has
    // no extension, so the number goes after the whole of "Album.2024". Tabs and spaces around the
    // result are trimmed, but a line break inside the name is kept.
    const std::vector<Case> cases {
        {"My  Photo.JPG", false, QStringLiteral("{name}"), {Transform::lowercase, Transform::spacesToDashes},
         "my-photo.JPG"},
        {"CAF\xC9 X.jpg", false, QStringLiteral("{name}"), {Transform::lowercase}, "caf\xC9 x.jpg"},
        {"a\nb.txt", false, QStringLiteral("{name}"), {Transform::uppercase}, "A\nB.txt"},
        {"Album.2024", true, QStringLiteral("{name} {n}"), {}, "Album.2024 01"},
        {"x.txt", false, QStringLiteral(" \t{name}\t "), {}, "x.txt"},
        {"x.txt", false, QStringLiteral("{nothing}"), {}, ".txt"},   // passed on for the validator to judge
    };
    for (const Case& c : cases) {
        TempTree tree;
        const std::string path = c.isFolder ? tree.folder(c.name) : tree.file(c.name, "x");
        const auto out = PlanExpander::expand(renaming(c.templateText, c.transforms), {onDisk(path)}, {});
        ASSERT_EQ(out.operations.size(), 1u) << c.name;
        // The comparison is made on bytes, because a lone \xC9 isn't valid UTF-8 and has to come
        // through unchanged.
        EXPECT_EQ(bytesOfLossless(newNames(out).front()), c.expected) << c.name;
    }
}

TEST(PlanExpanderNames, NamesOnDiskAreAvoidedAndTheItemsFreeTheirOwn)
{
    struct Case {
        const char* description;
        std::vector<std::string> selected;   // oldest first
        std::vector<std::string> others;
        QString templateText;
        std::vector<std::string> expected;   // bytes, oldest first
    };
    // The current names of the selected items count as free, since those items are leaving them;
    // that is what lets two files swap. Names of other entries are taken, whatever their case and
    // even if hidden: with .x.jpg and .X 2.jpg present, the first free variant is .x 3.jpg. Bytes
    // that are not UTF-8 must stay distinct, so \xC9 and \xCA don't collide, while the letter a
    // before them still matches A.
    const std::vector<Case> cases {
        {"two items swap names", {"Trip 02.jpg", "Trip 01.jpg"}, {}, QStringLiteral("{parent} {n}"),
         {"Trip 01.jpg", "Trip 02.jpg"}},
        {"an unselected name in another case", {"a.jpg", "b.jpg"}, {"trip 01.JPG"}, QStringLiteral("{parent} {n}"),
         {"Trip 01 2.jpg", "Trip 02.jpg"}},
        {"hidden entries and several variants", {"a.jpg"}, {".x.jpg", ".X 2.jpg"}, QStringLiteral(".x"),
         {".x 3.jpg"}},
        {"one name for all", {"a.txt", "b.txt", "c.txt"}, {}, QStringLiteral("Same"),
         {"Same.txt", "Same 2.txt", "Same 3.txt"}},
        {"a name that is not UTF-8 is its own", {"a.jpg"}, {"A\xC9.jpg"}, losslessText("A\xCA"), {"A\xCA.jpg"}},
        {"and still collides with itself", {"a.jpg"}, {"a\xC9.jpg"}, losslessText("A\xC9"), {"A\xC9 2.jpg"}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        std::vector<PlanItem> items;
        // The dates are one day apart in list order, which makes the position in selected the
        // order of age.
        for (std::size_t i = 0; i < c.selected.size(); ++i)
            items.push_back(fileAt(tree, "Trip/" + c.selected[i], local(2022, 1, 1).addDays(int(i))));
        // These files exist on disk but are not passed to expand, which has to find them by
        // listing the folder.
        for (const std::string& other : c.others)
            tree.file("Trip/" + other, "x");
        std::reverse(items.begin(), items.end());   // the order given does not decide
        const auto out = PlanExpander::expand(renaming(c.templateText), items, {});
        std::vector<std::string> names;
        for (const QString& name : newNames(out))
            names.push_back(bytesOfLossless(name));
        EXPECT_EQ(names, c.expected) << c.description;
    }
}

TEST(PlanExpanderNames, OccupiedNamesPerFolderByBytesWithoutTheItems)
{
    TempTree tree;
    const PlanItem a = onDisk(tree.file("one/A.txt", "x"));
    tree.file("one/\xFF.bin", "x");
    tree.file("one/Kept.TXT", "x");
    tree.folder("one/.hidden");
    const PlanItem b = onDisk(tree.file("two/b", "x"));
    const PlanItem gone = facts(tree.path("missing/c"));
    // The map has one set for each parent folder. Names in it are lowercased for comparison, so
    // Kept.TXT appears as kept.txt, and the items passed in are left out, so A.txt is missing.
    const auto taken = PlanExpander::occupiedNames({a, b, gone});
    ASSERT_EQ(taken.size(), 3u);
    const std::set<QString> one {losslessText("\xFF.bin"), QStringLiteral("kept.txt"), QStringLiteral(".hidden")};
    EXPECT_EQ(taken.at(a.url.deletingLastPathComponent()), one);
    EXPECT_TRUE(taken.at(b.url.deletingLastPathComponent()).empty());
    // The folder that doesn't exist still has its entry, so a lookup with at() doesn't throw for
    // any item's folder.
    EXPECT_TRUE(taken.at(gone.url.deletingLastPathComponent()).empty()) << "a folder that cannot be listed is empty";
}

// Pairs of item name and target folder, in operation order; fails on anything but moves.
std::vector<std::pair<QString, QString>> moves(const PlanExpander::Output& out)
{
    std::vector<std::pair<QString, QString>> list;
    for (const ProposedOperation& op : out.operations) {
        const auto* move = std::get_if<ProposedOperation::Move>(&op.operation);
        EXPECT_TRUE(move);
        if (move)
            list.emplace_back(losslessText(move->url.lastPathComponent()), move->into);
    }
    return list;
}

TEST(PlanExpanderGroups, FoldersByTypeSortedByFolderThenName)
{
    const std::vector<PlanItem> items {
        facts("/x/photo.jpeg"), facts("/x/README"), facts("/x/Sub", true), facts("/x/b.pdf"),
        facts("/x/a.PDF"),      facts("/x/.bashrc"), facts("/x/data.zzqx"),
    };
    using M = std::vector<std::pair<QString, QString>>;
    // The group's folder is put in front of each group name. Groups are named after the extension
    // in capitals, so a.PDF and b.pdf share one, while jpeg stays JPEG and isn't merged with JPG.
    PlanRecipe recipe {PlanRecipe::Group {GroupKey::extension, QStringLiteral("Sorted")}};
    auto out = PlanExpander::expand(recipe, items, {});
    // The list is sorted by target folder and then by name, not by the order given. The leading
    // dot of .bashrc starts no extension, which puts it next to README.
    EXPECT_EQ(moves(out), (M {{"photo.jpeg", "Sorted/JPEG"},
                              {".bashrc", "Sorted/No Extension"},
                              {"README", "Sorted/No Extension"},
                              {"a.PDF", "Sorted/PDF"},
                              {"b.pdf", "Sorted/PDF"},
                              {"data.zzqx", "Sorted/ZZQX"}}));
    EXPECT_EQ(out.unaffected, 1) << "the folder stays and is not skipped";
    EXPECT_TRUE(out.skipped.empty());

    // Without an enclosing folder the target is the group name alone. An item whose kind isn't
    // recognised goes to Other and isn't skipped.
    recipe.action = PlanRecipe::Group {GroupKey::kind, std::nullopt};
    out = PlanExpander::expand(recipe, items, {});
    // The content type decides before the extension: README is a text file.
    EXPECT_EQ(moves(out), (M {{"photo.jpeg", "Images"},
                              {".bashrc", "Other"},
                              {"data.zzqx", "Other"},
                              {"a.PDF", "PDFs"},
                              {"b.pdf", "PDFs"},
                              {"README", "Text files"}}));
    EXPECT_EQ(out.unaffected, 1);
}

TEST(PlanExpanderGroups, DatesAndCamerasOrTheReasonThereIsNone)
{
    const QDateTime taken = local(2024, 7, 31, 23, 30);
    // shot.jpg was taken in 2024 but carries file dates from 2021, so the year shows which source
    // was used. plain.jpg has file dates alone, and none.jpg has nothing to go by.
    const std::vector<PlanItem> items {
        facts("/x/shot.jpg", false, local(2021, 3, 4), taken, QStringLiteral("Canon EOS 5D Mark IV/II")),
        facts("/x/plain.jpg", false, local(2023, 12, 9), std::nullopt, QStringLiteral("X:1")),
        facts("/x/none.jpg"),
    };
    struct Case {
        GroupKey key;
        DateSource source;
        std::vector<std::pair<QString, QString>> moves;
        QStringList skipped;   // "name: reason"
    };
    const QString noDate = QStringLiteral("No date available");
    // With the source taken, plain.jpg is skipped although it has other dates; with best, it falls
    // back to December 2023 while shot.jpg uses its taken date. The reason reads "No date
    // available" for taken too, unlike in renames. In camera names the slash and the colon become
    // dashes, since a slash would otherwise open another folder level: "Mark IV/II" gives "Mark
    // IV-II".
    const std::vector<Case> cases {
        {GroupKey::month, DateSource::taken, {{"shot.jpg", "Trips/2024-07"}}, {"plain.jpg: " + noDate, "none.jpg: " + noDate}},
        {GroupKey::month, DateSource::best, {{"plain.jpg", "Trips/2023-12"}, {"shot.jpg", "Trips/2024-07"}},
         {"none.jpg: " + noDate}},
        {GroupKey::year, DateSource::modified, {{"shot.jpg", "Trips/2021"}, {"plain.jpg", "Trips/2023"}},
         {"none.jpg: " + noDate}},
        {GroupKey::day, DateSource::taken, {{"shot.jpg", "Trips/2024-07-31"}}, {"plain.jpg: " + noDate, "none.jpg: " + noDate}},
        {GroupKey::camera, DateSource::best,
         {{"shot.jpg", "Trips/Canon EOS 5D Mark IV-II"}, {"plain.jpg", "Trips/X-1"}},
         {"none.jpg: No camera in its metadata"}},
    };
    for (const Case& c : cases) {
        const PlanRecipe recipe {PlanRecipe::Group {c.key, QStringLiteral("Trips")}, {}, c.source};
        const auto out = PlanExpander::expand(recipe, items, {});
        EXPECT_EQ(moves(out), c.moves) << rawValue(c.key).toStdString() << " " << rawValue(c.source).toStdString();
        QStringList skipped;
        for (const auto& s : out.skipped)
            skipped.append(s.item.name + QStringLiteral(": ") + s.reason);
        // Both lists are sorted before they are compared, so the order of skipped items isn't
        // fixed by this test, unlike the order of the moves.
        skipped.sort();
        QStringList expected = c.skipped;
        expected.sort();
        EXPECT_EQ(skipped, expected) << rawValue(c.key).toStdString() << " " << rawValue(c.source).toStdString();
    }
}

TEST(PlanExpanderSelection, OnlyWhatTheFilterSpeaksOfTheRestUnaffected)
{
    const QDateTime june = local(2024, 6, 1);
    // Each item is there for an edge: .pdf is a hidden name without an extension, Box.pdf is a
    // folder, and undated.pdf has neither date nor size.
    std::vector<PlanItem> items {
        facts("/x/Report.PDF", false, june), facts("/x/.pdf", false, june), facts("/x/notes", false, june),
        facts("/x/Café Plans.txt", false, june.addDays(10)), facts("/x/Box.pdf", true, june), facts("/x/undated.pdf"),
    };
    items[0].size = 2000;
    items[1].size = 5000;
    items[3].size = 10;
    items[4].size = 3000;
    // This item has no extension, so it can match the PDF kind through its content type alone.
    items[2].contentType = QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf"));
    struct Case {
        const char* description;
        SearchFilter filter;
        QStringList selected;
    };
    // Starts from an empty filter and changes one condition, so that each case tests that
    // condition by itself.
    const auto filter = [](auto change) {
        SearchFilter f;
        change(f);
        return f;
    };
    // Limits are checked on their exact value. Report.PDF has 2000 bytes and passes both as
    // minimum and as maximum. Café Plans.txt was modified on June 1 plus 10 days, which is June
    // 11: it passes "from" that moment and fails "before" it. An item that lacks the fact fails
    // the condition, so undated.pdf passes no size or date filter. For keywords one match is
    // enough, as nothing here is about zebras.
    const std::vector<Case> cases {
        {"everything", {}, {"Report.PDF", ".pdf", "notes", "Café Plans.txt", "Box.pdf", "undated.pdf"}},
        {"an extension, compared lowercased, folders too", filter([](SearchFilter& f) { f.extensions = {"pdf"}; }),
         {"Report.PDF", "Box.pdf", "undated.pdf"}},
        {"a kind, by content type or extension", filter([](SearchFilter& f) { f.kinds = {SearchFilter::Kind::pdf}; }),
         {"Report.PDF", "notes", "Box.pdf", "undated.pdf"}},
        {"a minimum size drops items without one", filter([](SearchFilter& f) { f.minSize = 2000; }),
         {"Report.PDF", ".pdf", "Box.pdf"}},
        {"a maximum size, inclusive", filter([](SearchFilter& f) { f.maxSize = 2000; }), {"Report.PDF", "Café Plans.txt"}},
        {"modified from", filter([](SearchFilter& f) { f.modifiedAfter = local(2024, 6, 11); }), {"Café Plans.txt"}},
        {"modified before, exclusive", filter([](SearchFilter& f) { f.modifiedBefore = local(2024, 6, 11); }),
         {"Report.PDF", ".pdf", "notes", "Box.pdf"}},
        {"name parts without case or accents", filter([](SearchFilter& f) { f.nameContains = {"CAFE", "plan"}; }),
         {"Café Plans.txt"}},
        {"keywords, stemmed", filter([](SearchFilter& f) { f.keywords = {"reports", "zebras"}; }), {"Report.PDF"}},
    };
    for (const Case& c : cases) {
        // Trash needs no name, date or folder, so the operations show exactly what the filter
        // selected.
        const auto out = PlanExpander::expand(PlanRecipe {PlanRecipe::Trash {}, c.filter}, items, {});
        QStringList trashed;
        for (const ProposedOperation& op : out.operations)
            trashed.append(losslessText(std::get<ProposedOperation::Trash>(op.operation).url.lastPathComponent()));
        EXPECT_EQ(trashed, c.selected) << c.description;
        // Selected and unaffected add up to the six items: the maximum size selects two and leaves
        // four. Not being selected is no reason to appear under skipped.
        EXPECT_EQ(out.unaffected, int(items.size()) - c.selected.size()) << c.description;
        EXPECT_TRUE(out.skipped.empty());
    }
}

TEST(PlanExpanderSelection, MovesKeepTheOrderGivenAndTheFolderName)
{
    const std::vector<PlanItem> items {facts("/x/b"), facts("/x/a"), facts("/x/c.txt")};
    const auto out = PlanExpander::expand(PlanRecipe {PlanRecipe::Move {QStringLiteral(" Old/../Stuff ")}}, items, {});
    using M = std::vector<std::pair<QString, QString>>;
    // Unlike groups, a plain move isn't sorted, so b stays ahead of a. The folder text is handed
    // on as written: expansion neither trims its spaces nor resolves the dots.
    EXPECT_EQ(moves(out), (M {{"b", " Old/../Stuff "}, {"a", " Old/../Stuff "}, {"c.txt", " Old/../Stuff "}}));
}

} // namespace
} // namespace vf
