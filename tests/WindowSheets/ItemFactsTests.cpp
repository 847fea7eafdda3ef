/*
 * Checks what is read from an item on disk and how the card words it. Most tests write real files
 * into a temporary tree, read their facts and pass two sets to the card's static functions, which
 * describe the first set in the light of the second. So the order of the arguments matters, and
 * many checks run both ways round. The last test fills a live card with such facts and then gives
 * it a thumbnail.
 */
#include "WindowSheets/ItemCard.h"
#include "WindowSheets/ItemFacts.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

namespace vf {
namespace {

using test::TempTree;

// Sets the item's modification time, in milliseconds since 1970.
void setModified(const std::string& path, std::int64_t ms)
{
    // Whole seconds and the rest as nanoseconds: base + 500 becomes 1,700,000,000 s and
    // 500,000,000 ns. The time must not be negative, as the remainder would then be too. The first
    // entry is the access time, the second the modification time.
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives the pills of the first item as compared with the second; swapping the two asks about the
// other card.
std::vector<QString> pillTexts(const ItemFacts& facts, const ItemFacts& other)
{
    std::vector<QString> texts;
    for (const ItemCard::Pill& pill : ItemCard::pills(facts, other))
        texts.push_back(pill.text);
    return texts;
}

class ItemFactsTest : public ::testing::Test {
protected:
    // The expected strings need the comma in "1,000", which the C locale leaves out. The default
    // locale belongs to the whole process, so TearDown sets C again.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    ItemFacts read(const std::string& path) { return ItemFacts::read(URL::fileURL(path)); }

    TempTree tree;
    // A whole second, so adding 500 ms stays within the same second and tests the fraction.
    const std::int64_t base = 1'700'000'000'000;
};

TEST_F(ItemFactsTest, SizesDatesAndDigestsDecideThePills)
{
    // One byte apart with equal dates: the size alone can earn a pill, and both sizes round to the
    // same short form.
    const auto a = tree.file("a/x.bin", std::string(1000, 'a'));
    const auto b = tree.file("b/x.bin", std::string(1001, 'a'));
    setModified(a, base);
    setModified(b, base);
    const ItemFacts small = read(a), large = read(b);
    // The same formatted size: the exact counts instead.
    EXPECT_EQ(ItemCard::sizeLine(small, large).section(" · ", -1), QStringLiteral("1,000 bytes"));
    // Section -1 is the part after the last separator, so whatever stands before the size is not
    // checked here.
    EXPECT_EQ(ItemCard::sizeLine(large, small).section(" · ", -1), QStringLiteral("1,001 bytes"));
    // The smaller item gets no pill of its own; only the larger one is marked.
    EXPECT_EQ(pillTexts(small, large), std::vector<QString>{});
    EXPECT_EQ(pillTexts(large, small), std::vector<QString>{"Larger"});

    // The same bytes: only "Identical", whatever the dates.
    const auto same1 = tree.file("c/same.txt", "hello\n");
    const auto same2 = tree.file("d/same.txt", "hello\n");
    setModified(same1, base);
    // A minute apart would be enough for "Newer", so this shows that equal digests rule it out.
    setModified(same2, base + 60'000);
    EXPECT_EQ(pillTexts(read(same1), read(same2)), std::vector<QString>{"Identical"});
    EXPECT_EQ(pillTexts(read(same2), read(same1)), std::vector<QString>{"Identical"});
    // Different bytes: "Newer" only past one second.
    const auto old = tree.file("e/n.txt", "one\n");
    // Both files are four bytes long, so "Larger" cannot mix with the date's pill.
    const auto fresh = tree.file("f/n.txt", "two\n");
    // Exactly 1,000 ms still gives nothing; the difference must be greater.
    const std::pair<std::int64_t, std::vector<QString>> later[] = {{500, {}}, {1000, {}}, {2000, {"Newer"}}};
    for (const auto& [by, pills] : later) {
        setModified(old, base);
        setModified(fresh, base + by);
        EXPECT_EQ(pillTexts(read(fresh), read(old)), pills) << by;
        EXPECT_EQ(pillTexts(read(old), read(fresh)), std::vector<QString>{}) << by;
    }
    EXPECT_EQ(ItemCard::dateLine(read(old)).left(9), QStringLiteral("Modified "));
    // Facts that were never read have no date, and the line shows a dash in its place.
    EXPECT_EQ(ItemCard::dateLine(ItemFacts{}), QStringLiteral("Modified —"));
}

TEST_F(ItemFactsTest, ContentsAreReadOnlyWithinTheLimits)
{
    // With 8,191 letters before it, the first byte of "é" is the 8,192nd and its second byte the
    // 8,193rd. A head of 8,192 bytes thus ends inside a character, which must not count as invalid
    // UTF-8.
    std::string head(8191, 'a');
    head += "\xC3\xA9";   // "é" split by the 8,192nd byte
    std::string nul(100, 'a');
    nul[50] = '\0';
    // The two flags tell whether a digest and a text are expected at all, not what they hold.
    struct Case {
        const char* what;
        std::string name;
        std::string contents;
        bool digest;
        bool text;
    };
    // The rows fix the limits only roughly: the digest stops somewhere between 2,000,000 and
    // 9,000,000 bytes, the text between 8,193 and 2,000,000. The literal after \x01 is split
    // because "c" and "d" are hex digits and would join the escape.
    const Case cases[] = {
        {"9,000,000 bytes", "big.txt", std::string(9'000'000, 'a'), false, false},
        {"2,000,000-byte text", "mid.txt", std::string(2'000'000, 'a'), true, false},
        {"a NUL in the head", "nul.txt", nul, true, false},
        {"a character cut at 8,192", "cut", head, true, true},
        {"empty text type", "empty.txt", "", true, true},
        {"empty, no known type", "empty", "", true, false},
        {"control bytes, no type", "ctl", "ab\x01" "cd", true, false},
        {"tabs and form feeds, no type", "ok", "a\tb\x0c\r\n\x7f", true, true},
        {"invalid UTF-8 in a short head", "bad", "ab\xff", true, false},
    };
    for (const Case& c : cases) {
        // Each row has its own file name, so the files stay side by side and "cut" can be read
        // again below.
        const ItemFacts facts = read(tree.file(c.name, c.contents));
        EXPECT_EQ(facts.digest.has_value(), c.digest) << c.what;
        EXPECT_EQ(facts.text.has_value(), c.text) << c.what;
        EXPECT_FALSE(facts.isFolder) << c.what;
        EXPECT_TRUE(facts.kind.has_value()) << c.what;
    }
    const ItemFacts emptyA = read(tree.file("x/e.txt")), emptyB = read(tree.file("y/e.txt"));
    // An absent text would not equal an empty string, so this also proves that the text is there.
    EXPECT_EQ(emptyA.text, QString());
    EXPECT_EQ(pillTexts(emptyA, emptyB), std::vector<QString>{"Identical"});
    const ItemFacts cut = read(tree.path("cut"));
    // Stops the test before the next line dereferences a missing text.
    ASSERT_TRUE(cut.text);
    // The last character ends past the head, so the text holds the whole file and not just the
    // part that was tested.
    EXPECT_TRUE(cut.text->endsWith(QStringLiteral("é")));
}

TEST_F(ItemFactsTest, AFolderIsMeasuredAndAPackageShowsItsKind)
{
    tree.file("dir/a", "12345");
    tree.file("dir/b", "123");
    tree.file("dir/sub/c", "12");
    const ItemFacts folder = read(tree.path("dir"));
    EXPECT_TRUE(folder.isFolder);
    // The files in "sub" count but "sub" itself does not: a, b and c make 3, with 5 + 3 + 2 = 10
    // bytes.
    EXPECT_EQ(folder.files, 3);
    EXPECT_EQ(folder.bytes, 10);
    EXPECT_FALSE(folder.digest);
    EXPECT_EQ(ItemCard::sizeLine(folder, folder), QStringLiteral("3 items · 10 bytes"));
    // A measurement that was cancelled: just "Folder".
    const ItemFacts stopped = ItemFacts::read(URL::fileURL(tree.path("dir")), [] { return true; });
    EXPECT_FALSE(stopped.files);
    EXPECT_TRUE(ItemCard::sizeLine(stopped, stopped).startsWith(QStringLiteral("Folder")));
    // Linux has no packages on disk: the card's rule alone.
    ItemFacts package = folder;
    package.isFolder = false;
    package.kind = QStringLiteral("Application");
    // The copy still holds a count of 3 files; with isFolder off, the line shows the kind in its
    // place.
    EXPECT_EQ(ItemCard::sizeLine(package, package), QStringLiteral("Application · 10 bytes"));
    // Through the loading thread, with the same facts.
    const ItemFacts loaded = test::runTask(ItemFacts::load(URL::fileURL(tree.path("dir"))));
    EXPECT_EQ(loaded.files, 3);
}

TEST_F(ItemFactsTest, TheTextTestLooksAtTheHeadAndTheType)
{
    QMimeDatabase types;
    // A type is wrapped in an optional because "no type" is a case of its own, passed as nullopt.
    const auto type = [&](const char* name) { return std::optional<QMimeType>(types.mimeTypeForName(name)); };
    struct Case {
        const char* what;
        QByteArray data;
        std::optional<QMimeType> type;
        bool text;
    };
    // A text type excuses control bytes but not a NUL, and JSON counts as text although its name
    // does not begin with "text/". The length 3 is given because the array would otherwise end at
    // the NUL. The NUL after 8,192 letters lies just outside the head and goes unseen.
    const Case cases[] = {
        {"empty, text type", {}, type("text/plain"), true},
        {"empty, source type", {}, type("text/x-c++src"), true},
        {"empty, no type", {}, std::nullopt, false},
        {"empty, binary type", {}, type("application/octet-stream"), false},
        {"control bytes, text type", "a\x01", type("text/plain"), true},
        {"control bytes, JSON type", "a\x01", type("application/json"), true},
        {"NUL, text type", QByteArray("a\0b", 3), type("text/plain"), false},
        {"NUL past the head", QByteArray(8192, 'a') + QByteArray(1, '\0'), std::nullopt, true},
        {"overlong UTF-8", "\xC0\xAF", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemFacts::isText(c.data, c.type), c.text) << c.what;
}

// The card shows the caption upper-cased, the name, then the lines and pills once filled; a
// thumbnail replaces the icon and is drawn as a picture.
TEST_F(ItemFactsTest, TheCardShowsTheFactsAndTakesAThumbnail)
{
    const auto a = tree.file("a/notes.txt", std::string(1000, 'a'));
    // Written right after the first file, so the two dates are normally within the second that
    // "Newer" allows, and "Larger" stands alone.
    const auto b = tree.file("b/notes.txt", std::string(1001, 'b'));
    ItemCard card(QStringLiteral("Incoming"), URL::fileURL(b), QIcon());
    card.resize(256, 240);
    EXPECT_EQ(card.captionText(), QStringLiteral("INCOMING"));
    EXPECT_EQ(card.nameText(), QStringLiteral("notes.txt"));
    EXPECT_EQ(card.sizeText(), QStringLiteral(" "));
    card.show(read(b), read(a));
    EXPECT_TRUE(card.sizeText().endsWith(QStringLiteral("1,001 bytes")));
    // An assertion rather than an expectation, since the next line indexes the first pill.
    ASSERT_EQ(card.shownPills().size(), 1u);
    EXPECT_EQ(card.shownPills()[0].text, QStringLiteral("Larger"));
    // Filling the card again replaces its pills: there is still one, not two.
    card.show(read(b), read(b));
    EXPECT_EQ(card.shownPills().size(), 1u);
    EXPECT_EQ(card.shownPills()[0].text, QStringLiteral("Identical"));

    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::string png = tree.path("p.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    const std::optional<QImage> thumb = test::runTask(Thumbnails::image(URL::fileURL(png), 96));
    ASSERT_TRUE(thumb);
    // On a screen with a ratio of 2 the image may have twice the pixels, so its size is compared
    // in logical units. 400 × 200 fitted into 96 gives 96 × 48, with one unit left for rounding.
    const QSizeF logical = QSizeF(thumb->size()) / thumb->devicePixelRatio();
    EXPECT_NEAR(logical.width(), 96, 1);
    EXPECT_NEAR(logical.height(), 48, 1);
    EXPECT_FALSE(test::runTask(Thumbnails::image(URL::fileURL(a), 96)));
    // Opening a pipe that has no writer can block for good, so it must be refused despite its
    // picture name.
    EXPECT_FALSE(test::runTask(Thumbnails::image(URL::fileURL(tree.fifo("pipe.png")), 96)));
    card.setThumbnail(*thumb);
    EXPECT_TRUE(card.imageView()->isPicture());
}

} // namespace
} // namespace vf
