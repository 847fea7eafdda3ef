/*
 * These tests cover the reading of a notebook's table of contents into an ordered list of entries,
 * each a name with an optional colour. Most inputs are stores written in memory, and two are real
 * notebook files. Bytes go straight to the reader, while paths first pass through a file source,
 * where size, later changes and cancellation matter. Other tests cover picking the contents file
 * out of a list of names and finding entries by name.
 */
#include "OneNote/OneNoteContents.h"

#include "Files/FileReadSource.h"
#include "OneNote/OneStore.h"
#include "OneStoreChecks.h"
#include "TestSupport/Corpus.h"
#include "TestSupport/OneStoreWriter+Contents.h"
#include "TestSupport/OneStoreWriter+Objects.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace vf {
namespace {

using namespace vf::test;
using Case = OneStoreError::Case;
using Entry = OneNoteContents::Entry;
using Child = ContentsChild;

// Runs the asynchronous read to its end so that tests can use the result directly. Failures come
// out as exceptions, which failureOf turns into cases to compare.
OneNoteContents readBytes(QByteArray bytes)
{
    return runTask(OneNoteContents::read(std::move(bytes)), 30s);
}

// The view is built with an explicit size because store data may contain zero bytes, at which a
// plain C string would end. Returns the path of the new file.
std::string written(TempTree& tree, const std::string& name, const QByteArray& bytes)
{
    return tree.file(name, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::shared_ptr<FileReadSource> sourceOf(const std::string& path)
{
    return std::make_shared<FileReadSource>(URL::fileURL(path));
}

// The default token has no cancel source behind it, so a read cancels just where a test passes a
// token of its own.
OneNoteContents openPath(const std::string& path, CancelToken token = {})
{
    return runTask(OneNoteContents::open(sourceOf(path), std::move(token)), 30s);
}

TEST(OneNoteContentsPick, PrefersTheUsualNameThenTheFirstInTheFileManagersOrder)
{
    // The result is an index into the names as given, not into a sorted list: A.onetoc2 sorts
    // before b.onetoc2 but is reported as 1. No value means that no name has the extension, and a
    // bare "onetoc2" without a dot does not count.
    struct Pick {
        QStringList names;
        std::optional<std::size_t> picked;
    };
    const Pick picks[] = {
        {{"b.onetoc2", "A.onetoc2", "x.one"}, 1},
        {{"z.onetoc2", "OPEN NOTEBOOK.ONETOC2"}, 1},
        {{"Open Notebook.onetoc2", "a.onetoc2"}, 0},
        // Digits count as numbers; of names equal but for case the earlier stays.
        {{"n10.onetoc2", "n9.onetoc2"}, 1},
        {{"a.onetoc2", "A.onetoc2"}, 0},
        {{"x.one", "onetoc2", "notes.onetoc2.txt"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Pick& pick : picks)
        EXPECT_EQ(OneNoteContents::pick(pick.names), pick.picked) << pick.names.join(", ").toStdString();
}

TEST(OneNoteContentsPositions, FindsEachNameInLowerCaseAndTheFirstOfEqualNames)
{
    OneNoteContents contents;
    contents.entries = {{"Section 1.one", {}}, {"Section 2.one", {}}, {"section 1.ONE", {}}};
    // One result per requested name, in the order of the request. Entries 0 and 2 are equal but
    // for case, so the last request finds 0, and a name not in the list gives no value instead of
    // shifting the others.
    EXPECT_EQ(contents.positions({"SECTION 2.one", "Other.one", "Section 1.one"}),
              (std::vector<std::optional<std::size_t>>{1, std::nullopt, 0}));
}

TEST(OneNoteContentsRead, EntriesComeInKeyOrderWithTheirColoursAndWithoutUnusableChildren)
{
    struct Reading {
        const char* what;
        std::vector<Child> children;
        std::vector<Entry> entries;
    };
    // The length is given because the constructor would otherwise stop at the first zero: 9
    // letters and 2 zeros make 11.
    const std::u16string withZeros(u"Zeros.one\0\0", 11);
    const std::u16string onlyZeros(u"\0\0", 2);
    // Children are sorted by key, those without a key come last, and equal keys keep their stored
    // order, so the sort must be stable. A colour of 1 << 24 is one above 0xFFFFFF and is dropped
    // while its entry stays. Colour 0 is a real colour, distinct from having none.
    const Reading readings[] = {
        {"keys 5, none, 2; two children of key 3 in stored order",
         {Child::named("five.one", {}, 5), Child::named("none.one"), Child::named("two.one", {}, 2),
          Child::named("three a.one", {}, 3), Child::named("three b", {}, 3)},
         {{"two.one", {}}, {"three a.one", {}}, {"three b", {}}, {"five.one", {}}, {"none.one", {}}}},
        {"the recycle bin left out, its lower-case spelling kept",
         {Child::named("OneNote_RecycleBin"), Child::named("onenote_recyclebin"), Child::named("A.one")},
         {{"onenote_recyclebin", {}}, {"A.one", {}}}},
        {"colours that fit in 24 bits, and one that does not",
         {Child::named("blue.one", 0xFF0000), Child::named("white.one", 0xFFFFFF), Child::named("wide.one", 1u << 24),
          Child::named("zero.one", 0)},
         {{"blue.one", 0xFF0000}, {"white.one", 0xFFFFFF}, {"wide.one", {}}, {"zero.one", 0}}},
        {"names without trailing zeros, lone surrogates repaired, empty and missing names left out",
         {Child{withZeros}, Child{onlyZeros}, Child{std::nullopt, 0x00FF00}, Child{u"A\xD800" u"B.one"}},
         {{"Zeros.one", {}}, {QStringLiteral("A\uFFFDB.one"), {}}}},
        {"no children", {}, {}},
    };
    for (const Reading& reading : readings)
        EXPECT_EQ(readBytes(contentsFile(reading.children)).entries, reading.entries) << reading.what;
}

TEST(OneNoteContentsRead, ARootWithoutChildrenIsEmptyAndAnUndeclaredChildIsMalformed)
{
    const std::vector<Child> one{Child::named("A.one")};
    // A missing children property means an empty notebook and not an error. A reference to a child
    // that the store does not declare fails the whole read instead of dropping that child.
    EXPECT_TRUE(readBytes(contentsFile(one, ContentsShape{.childrenProperty = false})).entries.empty());
    EXPECT_EQ(failureOf([&] { readBytes(contentsFile(one, ContentsShape{.undeclaredChild = true})); }), Case::malformed);
}

// Saved by the desktop application: its root list has an id below any the writer uses.
TEST(OneNoteContentsOpen, TheRealEmptyNotebookListsNoSections)
{
    const OneNoteContents contents = openPath(corpusFile("onenote/Open Notebook (revision store).onetoc2"));
    EXPECT_TRUE(contents.entries.empty());
}

// Saved by the web application in the other packaging.
TEST(OneNoteContentsOpen, TheRealPackagedNotebookListsItsSections)
{
    const OneNoteContents contents = openPath(corpusFile("onenote/New Section Group/Open Notebook.onetoc2"));
    std::vector<QString> names;
    for (const Entry& entry : contents.entries)
        names.push_back(entry.name);
    // Comparing whole vectors checks the order as well as the names.
    EXPECT_EQ(names, (std::vector<QString>{"New Section 1.one", "New Section 2.one"}));
}

TEST(OneNoteContentsRead, ASectionFileIsNotATableOfContents)
{
    // The store itself is well formed, so the refusal comes from its kind. The same error is
    // expected whether it arrives as bytes or through a file.
    OneStoreWriter writer;
    const QByteArray section = finishStore(writer, madeID(1), {});
    EXPECT_EQ(failureOf([&] { readBytes(section); }), Case::notOneNote);
    TempTree tree;
    EXPECT_EQ(failureOf([&] { openPath(written(tree, "Notes.one", section)); }), Case::notOneNote);
}

// The limit holds for bytes and for files, the file's measured before it is opened.
TEST(OneNoteContentsRead, OneMebibyteIsReadAndOneByteMoreIsTooLarge)
{
    const std::vector<Child> one{Child::named("A.one", 0x0000FF)};
    const QByteArray atLimit = contentsFile(one, ContentsShape{.size = OneNoteContents::byteLimit});
    const QByteArray overLimit = contentsFile(one, ContentsShape{.size = OneNoteContents::byteLimit + 1});
    // Confirms that the writer padded to the exact size, and pins the limit itself: 1,048,577 is
    // 1,048,576 plus one byte. The test would otherwise follow along if the constant changed.
    ASSERT_EQ(overLimit.size(), 1'048'577);
    const std::vector<Entry> expected{{"A.one", 0x0000FF}};
    EXPECT_EQ(readBytes(atLimit).entries, expected);
    EXPECT_EQ(failureOf([&] { readBytes(overLimit); }), Case::tooLarge);

    TempTree tree;
    EXPECT_EQ(openPath(written(tree, "at.onetoc2", atLimit)).entries, expected);
    const std::string over = written(tree, "over.onetoc2", overLimit);
    auto source = sourceOf(over);
    // Without the check the padded file would read; unreadable besides, for a non-root run.
    ASSERT_EQ(::chmod(over.c_str(), 0), 0);
    EXPECT_EQ(failureOf([&] { runTask(OneNoteContents::open(source), 30s); }), Case::tooLarge);
}

TEST(OneNoteContentsOpen, AChangedFileFailsWithTheSourcesErrorAndACancelledReadWithCancelled)
{
    TempTree tree;
    const std::string path = written(tree, "Open Notebook.onetoc2", contentsFile({Child::named("A.one")}));
    // The source has to exist before the append below, since the failure depends on the file
    // differing from what it was when the source was made.
    auto source = sourceOf(path);
    std::ofstream(path, std::ios::app) << "more";
    try {
        runTask(OneNoteContents::open(source), 30s);
        // Without this line a read that wrongly succeeded would leave the try block quietly and
        // the test would pass.
        ADD_FAILURE() << "a file appended to after it was chosen was read";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ESTALE);
    }

    // A second, unchanged file is used so that the stale error cannot be what stops this read.
    const std::string other = written(tree, "other.onetoc2", contentsFile({Child::named("A.one")}));
    CancelSource cancel;
    // Cancelled before the read begins, so the outcome does not depend on timing.
    cancel.cancel();
    EXPECT_THROW(openPath(other, cancel.token()), Cancelled);
}

} // namespace
} // namespace vf
