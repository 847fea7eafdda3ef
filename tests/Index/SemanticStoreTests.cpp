// The content index's rows and its sealed file: what save() writes is a binary property list
// other tools read, and what a hostile file holds costs only the document it damages.
#include "SemanticFixture.h"

#include "Index/SemanticStore.h"
#include "TestSupport/RunTask.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

using test::runTask;
using test::SemanticFixture;

class SemanticStoreTest : public ::testing::Test, public SemanticFixture {};

// Rows 0, 1 and 2 go to the direct calls, and the document's two chunks take 3 and 4. Removing it
// frees 3, then 4, so the next two calls return 4 and then 3. A freed row must be reused before
// the table grows, and a row must not be handed out while a chunk still holds it.
TEST_F(SemanticStoreTest, RowsAreHandedOutInOrderAndFreedRowsComeBackLastInFirstOut)
{
    auto index = makeIndex();
    const std::vector<int> rows = runTask(index->perform([](SemanticIndex& i) {
        std::vector<int> out;
        for (int n = 0; n < 3; ++n)
            out.push_back(i.allocateRow());
        IndexedFile::Pending pending {FileStamp {10, 1}, std::nullopt, {chunk(u"first part"_s), chunk(u"second"_s)}};
        i.store(pending, "/docs/a.txt");
        // Row numbers are noted before remove(), because the record that holds them is gone
        // afterwards.
        out.push_back(i.state().files.at("/docs/a.txt").chunks[0].row);
        out.push_back(i.state().files.at("/docs/a.txt").chunks[1].row);
        i.remove("/docs/a.txt");
        out.push_back(i.allocateRow());
        out.push_back(i.allocateRow());
        return out;
    }));
    EXPECT_EQ(rows, (std::vector<int> {0, 1, 2, 3, 4, 4, 3}));
}

TEST_F(SemanticStoreTest, AVectorOfTheWrongLengthStoresZerosAndRecordsWithoutChunksAreNotCounted)
{
    auto index = makeIndex();
    // Copies of the values leave the index's task in this struct, so the checks below do not touch
    // the index's state from outside perform().
    struct Seen {
        std::vector<std::uint16_t> row;
        int indexed = 0;
        int unsaved = 0;
        std::int64_t sentenceBytes = -1;
    };
    const auto seen = runTask(index->perform([](SemanticIndex& i) {
        IndexedFile::Pending::Chunk part = chunk(u"budget figures"_s);
        // 299 numbers is one short of a row, and 0x3C00 is 1.0 in half precision, so a partial
        // copy would show up as ones among the expected zeros.
        part.word = std::vector<std::uint16_t>(299, 0x3C00);
        // This index has no sentence model, so a sentence vector offered to it must not make it
        // reserve storage.
        part.sentence = std::vector<std::uint16_t>(512, 0x3C00);
        i.store(IndexedFile::Pending {FileStamp {1, 1}, std::nullopt, {part}}, "/d/a.txt");
        // The same path is stored twice without chunks: the record is created and then replaced,
        // which counts as a removal and an addition. With the first document that makes 1 + 1 + 2
        // = 4 unsaved changes.
        i.store(IndexedFile::Pending {FileStamp {1, 1}, std::nullopt, {}}, "/d/empty.txt");
        i.store(IndexedFile::Pending {FileStamp {2, 2}, std::nullopt, {}}, "/d/empty.txt");
        i.remove("/d/never.txt");
        const int row = i.state().files.at("/d/a.txt").chunks[0].row;
        const auto& halves = i.state().wordRows.halves;
        // The vectors lie end to end in one flat array, so row r covers the 300 numbers from r ×
        // 300 up to, not including, (r + 1) × 300.
        return Seen {std::vector<std::uint16_t>(halves.begin() + row * 300, halves.begin() + (row + 1) * 300),
                     i.state().indexedFileCount, i.state().unsavedChanges, i.vectorStorageBytes().second};
    }));
    EXPECT_EQ(seen.row, std::vector<std::uint16_t>(300, 0));
    EXPECT_EQ(seen.indexed, 1) << "a document without text is recorded but not counted";
    EXPECT_EQ(seen.unsaved, 4) << "1 + 1 + 2 for the replacement; removing an unknown path changes nothing";
    EXPECT_EQ(seen.sentenceBytes, 0) << "without sentence vectors nothing is reserved for them";
}

TEST(SemanticIndexProgress, FractionAndPhaseNames)
{
    using Phase = SemanticIndexProgress::Phase;
    // With a total of 0 there is nothing to divide by: the finished phase counts as complete and
    // scanning as not begun. Otherwise the fraction is done over total, 3 / 4 = 0.75.
    EXPECT_EQ((SemanticIndexProgress {Phase::done, 0, 0, 0, {}}).fraction(), 1.0);
    EXPECT_EQ((SemanticIndexProgress {Phase::scanning, 0, 0, 0, {}}).fraction(), 0.0);
    EXPECT_EQ((SemanticIndexProgress {Phase::indexing, 3, 4, 0, {}}).fraction(), 0.75);
    EXPECT_EQ(SemanticIndexProgress::phaseFrom(u"saving"_s), Phase::saving);
    // Names are matched exactly: a capital, an empty string or a trailing space gives no phase
    // instead of a near match.
    for (const QString& raw : {u"Saving"_s, QString(), u"done "_s})
        EXPECT_FALSE(SemanticIndexProgress::phaseFrom(raw)) << raw.toStdString();
}

// The file as save() writes it, read by Debian's plistutil and Python's plistlib.
TEST_F(SemanticStoreTest, TheSavedFileIsABinaryPropertyListOtherToolsRead)
{
    const bool havePlistutil = !QStandardPaths::findExecutable(u"plistutil"_s).isEmpty();
    const bool havePython = !QStandardPaths::findExecutable(u"python3"_s).isEmpty();
    // Both tools are needed, as each reads the same file independently; skipping leaves the test
    // before anything is stored.
    if (!havePlistutil || !havePython)
        GTEST_SKIP() << "plistutil and python3 are needed (scripts/setup installs them)";
    auto index = makeIndex();
    EXPECT_EQ(runTask(index->storeSize()), 0) << "no file before the first save";
    runTask(index->perform([](SemanticIndex& i) {
        IndexedFile::Pending::Chunk part = chunk(u"The quarterly budget grew"_s);
        // A mark pairs a text offset with the page that begins there. Two marks take 16 bytes in
        // the file, the pages length the script prints below.
        part.pages = {PageMark {0, 1}, PageMark {12, 2}};
        part.word = std::vector<std::uint16_t>(300, 0x3C00);
        // The half second and the non-ASCII title check that neither the date nor the text is
        // rounded or re-encoded on the way. The second document has no title, so its entry should
        // lack that key.
        i.store(IndexedFile::Pending {FileStamp {1234, 700000000.5}, u"Budget \u00FCber alles"_s, {part}}, "/docs/q3.pdf");
        i.store(IndexedFile::Pending {FileStamp {5, 1}, std::nullopt, {chunk(u"notes"_s)}}, "/docs/notes.txt");
    }));
    runTask(index->save());
    EXPECT_GT(runTask(index->storeSize()), 0);
    // The file on disk is sealed, so it is opened through the context and a plain copy is written
    // for the two outside tools.
    const auto sealed = context->read(storeFile());
    ASSERT_TRUE(sealed.hasValue());
    const std::string plain = tree.file("plain.bplist", sealed.bytes.toStdString());
    // These eight characters open a binary property list.
    EXPECT_TRUE(sealed.bytes.startsWith("bplist00"));

    QProcess plistutil;
    plistutil.start(u"plistutil"_s, {u"-i"_s, QString::fromStdString(plain), u"-f"_s, u"xml"_s});
    // An unfinished process has no meaningful exit code or output, so the test stops here after 30
    // seconds.
    ASSERT_TRUE(plistutil.waitForFinished(30000));
    const QString xml = QString::fromUtf8(plistutil.readAllStandardOutput());
    EXPECT_EQ(plistutil.exitCode(), 0) << plistutil.readAllStandardError().toStdString();
    // The date's element is matched without its closing tag, which leaves room for further digits
    // after 700000000.5.
    for (const char* expected : {"<key>version</key>", "<integer>3</integer>", "<key>sentences</key>", "<false/>",
                                 "<string>/docs/q3.pdf</string>", "<real>700000000.5", "Budget \u00FCber alles"})
        EXPECT_TRUE(xml.contains(QString::fromUtf8(expected))) << expected << "\n" << xml.left(2000).toStdString();

    // Documents are sorted by path and keys by name, so the expected lines do not depend on the
    // order in which they were saved. A missing title prints as None.
    const char* script = R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(d['version'], d['revision'], d['sentences'], len(d['files']))
for f in sorted(d['files'], key=lambda f: f['path']):
    print(f['path'], f['size'], f['modified'], f.get('title'), sorted(f.keys()))
    for c in f['chunks']:
        print(sorted(c.keys()), c['start'], c['length'], len(c['pages']), len(c['terms']), len(c['counts']),
              len(c['word']), len(c['sentence']))
)";
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, QString::fromUtf8(script), QString::fromStdString(plain)});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Trimming removes the last newline, which would otherwise become an empty line at the end of
    // the list.
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u'\n');
    // A chunk carries all eight keys even when a value is empty, unlike the document's title,
    // which is left out when there is none.
    const QString keys = u"['counts', 'length', 'pages', 'sentence', 'start', 'terms', 'text', 'word']"_s;
    // The first line gives version 3, revision 0 as no model is in use, no sentence vectors, and
    // two documents. In the chunk lines the byte lengths follow from the packing: the PDF's three
    // terms take 3 × 4 = 12 bytes and 3 bytes of counts, and its 300 halves take 600. The modified
    // time 1 comes back as 1.0 because it is kept as a real number.
    const QStringList expected {
        u"3 0 False 2"_s,
        u"/docs/notes.txt 5 1.0 None ['chunks', 'modified', 'path', 'size']"_s,
        keys + u" 0 1 0 4 1 0 0"_s,
        u"/docs/q3.pdf 1234 700000000.5 Budget \u00FCber alles ['chunks', 'modified', 'path', 'size', 'title']"_s,
        keys + u" 0 3 16 12 3 600 0"_s,
    };
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
}

// One hostile document per row beside a sound one; only the hostile one is passed over.
TEST_F(SemanticStoreTest, HostileStoredDocumentsAreSkippedOneByOne)
{
    // Writes one 16-bit value repeatedly, low byte first, the byte order of the stored vectors. A
    // sound vector has exactly 300 finite numbers: 0x3C00 is 1.0, while 0x7C00 is infinity and
    // 0x7E00 is not a number, and a single such value rules the document out.
    const auto half = [](std::uint16_t value, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            out.append(char(value & 0xFF));
            out.append(char(value >> 8));
        }
        return out;
    };
    // Each term hash takes four bytes and has one count byte beside it, so 8 bytes of terms need
    // exactly 2 counts. Hashes must rise strictly, which excludes both 5, 5 and 7, 3. A count of 0
    // is refused, and so are counts that exceed the chunk's length, such as 4 against 3.
    const auto terms = [](std::vector<std::uint32_t> values) { return SemanticPacking::packed(values); };
    // Pages start at 1 and offsets may not go backwards or past the text: offset 4 is too far for
    // three units. Two marks at the same offset are accepted, so this order is looser than that of
    // the hashes.
    const auto marks = [](std::vector<PageMark> values) { return PageMark::pack(values); };
    // One change to an otherwise sound document, and whether the document should still load after
    // it.
    struct Case {
        const char* name;
        std::function<void(StoredIndex::File&)> change;
        bool loads;
    };
    // The length is bounded by the text plus the title: 3 units and the 6 of "Report" allow 9, not
    // 10. Without a title the file name minus its last extension takes its place, so
    // "Report.final" gives 12 + 3 = 15 and 16 is refused. The count of 0 is built as an explicit
    // one-byte array because a C string literal would end at the zero and leave no count at all.
    const std::vector<Case> cases = {
        {"8 bytes of terms with 3 counts", [&](auto& f) { f.chunks[0].terms = terms({1, 2}); f.chunks[0].counts = "\1\1\1"; }, false},
        {"8 bytes of terms with 2 counts", [&](auto& f) { f.chunks[0].terms = terms({1, 2}); f.chunks[0].counts = "\1\1"; }, true},
        {"hashes 5, 5", [&](auto& f) { f.chunks[0].terms = terms({5, 5}); f.chunks[0].counts = "\1\1"; }, false},
        {"hashes 7, 3", [&](auto& f) { f.chunks[0].terms = terms({7, 3}); f.chunks[0].counts = "\1\1"; }, false},
        {"a count of 0", [&](auto& f) { f.chunks[0].terms = terms({1}); f.chunks[0].counts = QByteArray(1, '\0'); }, false},
        {"counts above the length", [&](auto& f) { f.chunks[0].terms = terms({1}); f.chunks[0].counts = "\4"; f.chunks[0].length = 3; }, false},
        {"a page mark of page 0", [&](auto& f) { f.chunks[0].pages = marks({{0, 0}}); }, false},
        {"a page mark past the text", [&](auto& f) { f.chunks[0].pages = marks({{4, 1}}); }, false},
        {"offsets 10 then 5", [&](auto& f) { f.chunks[0].text = u"0123456789abc"_s; f.chunks[0].pages = marks({{10, 1}, {5, 2}}); }, false},
        {"offsets 5 then 5", [&](auto& f) { f.chunks[0].text = u"0123456789abc"_s; f.chunks[0].pages = marks({{5, 1}, {5, 2}}); }, true},
        {"a word of 598 bytes", [&](auto& f) { f.chunks[0].word = half(0x3C00, 299); }, false},
        {"a word holding 0x7C00", [&](auto& f) { f.chunks[0].word = half(0x3C00, 299) + half(0x7C00, 1); }, false},
        {"a word holding 0x7E00", [&](auto& f) { f.chunks[0].word = half(0x7E00, 300); }, false},
        {"a sound word", [&](auto& f) { f.chunks[0].word = half(0x3C00, 300); }, true},
        {"length 10 for 3 units titled Report", [&](auto& f) { f.title = u"Report"_s; f.chunks[0].length = 10; }, false},
        {"length 9 for 3 units titled Report", [&](auto& f) { f.title = u"Report"_s; f.chunks[0].length = 9; }, true},
        {"length 15 for /a/b/Report.final.pdf", [&](auto& f) { f.path = u"/a/b/Report.final.pdf"_s; f.chunks[0].length = 15; }, true},
        {"length 16 for /a/b/Report.final.pdf", [&](auto& f) { f.path = u"/a/b/Report.final.pdf"_s; f.chunks[0].length = 16; }, false},
        {"size -1", [&](auto& f) { f.size = -1; }, false},
        {"modified NaN", [&](auto& f) { f.modified = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"modified infinite", [&](auto& f) { f.modified = std::numeric_limits<double>::infinity(); }, false},
        {"an empty path", [&](auto& f) { f.path.clear(); }, false},
        {"a negative start", [&](auto& f) { f.chunks[0].start = -1; }, false},
    };
    for (const Case& c : cases) {
        StoredIndex stored;
        // Three units of text and a length that leaves room for two counted terms.
        StoredIndex::File sound {u"/docs/sound.txt"_s, 10, 5, std::nullopt, {StoredIndex::Chunk {u"abc"_s, 0, {}, {}, {}, 2, {}, {}}}};
        StoredIndex::File hostile = sound;
        hostile.path = u"/docs/hostile.txt"_s;
        // The change comes after the path is set, since some cases replace the path themselves.
        c.change(hostile);
        stored.files = {sound, hostile};
        stored.write(storeFile(), *context);
        // A new index for each case starts with nothing in memory, so what it lists can come only
        // from the file just written. The search makes it load.
        auto index = makeIndex();
        runTask(index->search(u"abc"_s, 5));
        const std::vector<std::string> loaded = paths(*index);
        std::vector<std::string> expected {"/docs/sound.txt"};
        // The path is taken from the changed record, as two cases rename the document.
        if (c.loads)
            expected.insert(expected.begin(), hostile.path.toStdString());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(loaded, expected) << c.name;
    }
}

TEST_F(SemanticStoreTest, AnotherRevisionLoadsNothingYetReleasesEveryWaitingSearch)
{
    StoredIndex stored;
    // The index made below has no word model and so expects revision 0; any other value means the
    // stored vectors and terms are not for it.
    stored.revision = 1000;
    stored.files = {StoredIndex::File {u"/docs/a.txt"_s, 1, 1, std::nullopt, {StoredIndex::Chunk {u"budget"_s, 0, {}, {}, {}, 0, {}, {}}}}};
    stored.write(storeFile(), *context);
    auto index = makeIndex();
    // Two searches started together: the second waits for the first one's load.
    auto first = index->search(u"budget"_s, 5);
    // If a refused load returned without waking those waiting for it, this second search would
    // never finish.
    auto second = index->search(u"budget"_s, 5);
    EXPECT_TRUE(runTask(std::move(first)).empty());
    EXPECT_TRUE(runTask(std::move(second)).empty());
    EXPECT_TRUE(paths(*index).empty());
    // A refused file still counts as loaded, so later searches do not try it again, and the
    // loading flag must be cleared.
    EXPECT_TRUE(runTask(index->perform([](SemanticIndex& i) { return i.state().loaded && !i.state().loading; })));
}

TEST_F(SemanticStoreTest, TruncatedOrGarbageFilesGiveAnEmptyIndexAndTheOldFormatIsDeletedUnread)
{
    StoredIndex stored;
    stored.files = {StoredIndex::File {u"/docs/a.txt"_s, 1, 1, std::nullopt, {}}};
    QByteArray whole;
    // encode() hands out its bytes through a callback, possibly in several pieces, so they are
    // appended.
    stored.encode([&whole](QByteArrayView bytes) { whole.append(bytes); });
    // Nothing has been saved in this test yet, so the folder must be created before the direct
    // writes.
    context->makeFolder(storeFile().deletingLastPathComponent());
    // A binary property list ends in a 32-byte trailer that locates its contents, so losing 9
    // bytes spoils the whole file. The second input has the right opening characters and nothing
    // valid after them, and the third is empty.
    for (const QByteArray& bytes : {whole.left(whole.size() - 9), QByteArray("bplist00 garbage, not a list"), QByteArray()}) {
        // Writing through the context seals the bytes properly, so it is the content that must be
        // rejected here, not the seal.
        context->write(bytes, storeFile());
        // The two old files are put back on each round, which shows that they are deleted
        // whichever way the new file is broken.
        tree.file("store/semantic/index.plist", "old");
        tree.file("store/semantic/index.plist.tmp", "old");
        auto index = makeIndex();
        EXPECT_TRUE(runTask(index->search(u"a"_s, 5)).empty());
        EXPECT_TRUE(paths(*index).empty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.path("store/semantic/index.plist"))));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.path("store/semantic/index.plist.tmp"))));
    }
    // An unsealed file is not read either.
    tree.file("store/semantic/index.sealed", whole.toStdString());
    auto index = makeIndex();
    runTask(index->search(u"a"_s, 5));
    EXPECT_TRUE(paths(*index).empty());
}

TEST_F(SemanticStoreTest, WhatIsSavedLoadsBackAndAnUnchangedIndexWritesNothing)
{
    // The fixture's clock is set by hand, so the time of the first save is known exactly.
    clock = SemanticIndex::Clock::time_point(std::chrono::seconds(100));
    {
        // The block destroys the first index before the second one is made, so the values compared
        // at the end have been through the file.
        auto index = makeIndex();
        runTask(index->perform([](SemanticIndex& i) {
            IndexedFile::Pending::Chunk part = chunk(u"budget for the third quarter"_s);
            // 0x3800 is 0.5 in half precision, a value that cannot be mistaken for the zeros of an
            // empty row.
            part.word = std::vector<std::uint16_t>(300, 0x3800);
            i.store(IndexedFile::Pending {FileStamp {77, 123.25}, u"Q3"_s, {part}}, "/docs/q3.pdf");
        }));
        runTask(index->save());
        // Five seconds pass between the saves, so a second save that counted would leave 105
        // instead of 100.
        clock += std::chrono::seconds(5);
        runTask(index->save());
        EXPECT_EQ(runTask(index->perform([](SemanticIndex& i) { return i.state().lastSave; })),
                  SemanticIndex::Clock::time_point(std::chrono::seconds(100)))
            << "a save with nothing unsaved does not count as one";
    }
    auto index = makeIndex();
    // The query need not match anything; running it loads the store, without which the at() calls
    // below would throw.
    runTask(index->search(u"x"_s, 1));
    const auto loaded = runTask(index->perform([](SemanticIndex& i) {
        const IndexedFile& file = i.state().files.at("/docs/q3.pdf");
        // The row is read from the loaded record rather than assumed, since rows are assigned anew
        // and are not part of the file.
        return std::tuple(file.size, file.modified, file.title, file.chunks.at(0).text,
                          i.state().wordRows.halves.at(std::size_t(file.chunks[0].row) * 300), i.state().indexedFileCount);
    }));
    EXPECT_EQ(loaded, std::tuple(std::int64_t(77), 123.25, std::optional<QString>(u"Q3"_s),
                                 u"budget for the third quarter"_s, std::uint16_t(0x3800), 1));
}

} // namespace
} // namespace vf
