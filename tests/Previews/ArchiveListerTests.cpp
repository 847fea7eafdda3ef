/*
 * Turns flat lists of archive records into folder trees and checks which folders appear, how sizes
 * add up, how children are ordered and what the user is told when reading ended early. Records
 * made by record() go through treeOf(), which pairs them with the way reading ended; the resulting
 * nodes are then found with child() or by index. With no records, the outcome is a thrown
 * PreviewError; with some, the reason for stopping is in the listing's note.
 */
#include "Previews/ArchiveLister.h"
#include "Previews/PreviewError.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// Kind 1 is counted as a file and kind 2 as a folder in the tests below. The path is split at each
// slash, so "a/b/c.txt" gives three components.
ArchiveRecord record(const QString& path, std::uint8_t kind, std::int64_t size = 0, qint64 time = 1'700'000'000)
{
    return ArchiveRecord{path.split(u'/'), kind, size, QDateTime::fromSecsSinceEpoch(time, Qt::UTC), std::nullopt};
}

ArchiveListing treeOf(std::vector<ArchiveRecord> records, ArchiveReadListing::End end = ArchiveReadListing::Complete{})
{
    return ArchiveLister::tree(ArchiveReadListing{std::move(records), end}, std::nullopt, QStringLiteral("x.zip"));
}

// Returns the first match, so a folder is found before a file of the same name. The pointer
// belongs to the tree and is valid only while the listing lives.
const ArchiveNode* child(const ArchiveNode& node, const QString& name)
{
    for (const auto& c : node.children) {
        if (c->name == name)
            return c.get();
    }
    return nullptr;
}

TEST(ArchiveLister, DeeperPathsImplyTheirFolders)
{
    const ArchiveListing listing = treeOf({record("a/b/c.txt", 1, 7)});
    EXPECT_EQ(listing.folders, 2);
    EXPECT_EQ(listing.files, 1);
    const ArchiveNode* a = child(*listing.root, "a");
    ASSERT_TRUE(a);
    const ArchiveNode* b = child(*a, "b");
    ASSERT_TRUE(b);
    // No record names "a" itself, so there is no time to give it. Its size still counts the 7
    // bytes two levels down.
    EXPECT_FALSE(a->modified.has_value());
    EXPECT_EQ(a->size, 7);
    EXPECT_EQ(b->size, 7);
    EXPECT_EQ(listing.root->size, 7);
    EXPECT_FALSE(listing.note.has_value());
}

TEST(ArchiveLister, AFolderRecordAfterItsContentsTakesItsTime)
{
    // The first record implies folder "a" without a time; the kind 2 record then fills that same
    // node instead of adding a second folder. The files are "a/x" and two called "a", so the root
    // holds one folder and two files.
    const ArchiveListing listing = treeOf({record("a/x", 1), record("a", 2, 0, 42), record("a", 1), record("a", 1)});
    EXPECT_EQ(listing.folders, 1);
    EXPECT_EQ(listing.files, 3) << "a file and a folder may share a name; duplicates stay";
    ASSERT_EQ(listing.root->children.size(), 3u);
    EXPECT_TRUE(listing.root->children[0]->isDirectory) << "folders first";
    EXPECT_EQ(listing.root->children[0]->modified->toSecsSinceEpoch(), 42);
}

TEST(ArchiveLister, SizesPastTheLargestSaturate)
{
    // INT64_MAX - 1 plus 5 does not fit in 64 signed bits, so both the total and the folder's own
    // sum have to stop at the largest value.
    const ArchiveListing listing = treeOf({record("d/a", 1, INT64_MAX - 1), record("d/b", 1, 5)});
    EXPECT_EQ(listing.uncompressed, INT64_MAX);
    EXPECT_EQ(child(*listing.root, "d")->size, INT64_MAX);
}

TEST(ArchiveLister, ChildrenAreFoldersFirstThenByName)
{
    // "z" leads because it is a folder, though only implied. The files ignore case and compare
    // digit runs as numbers, which puts "B2" before "b10".
    const ArchiveListing listing = treeOf({record("b10", 1), record("B2", 1), record("z/y", 1), record("a", 1)});
    QStringList names;
    for (const auto& c : listing.root->children)
        names << c->name;
    EXPECT_EQ(names, (QStringList{"z", "a", "B2", "b10"}));
}

TEST(ArchiveLister, AnEmptyListingSaysWhy)
{
    using Code = ArchiveReadError::Code;
    const std::pair<ArchiveReadListing::End, QString> cases[] = {
        {ArchiveReadListing::Complete{}, "This archive is empty."},
        {ArchiveReadListing::MoreEntries{}, "This selection is too large to preview or copy here."},
        {Code::password, "“x.zip” is password-protected. Open it with an archive manager to enter the password."},
        {Code::needsExtraction, "This archive couldn’t be read."},
        {Code::unsafe, "This archive contains unsafe or ambiguous paths."},
        {Code::encryption, "This archive’s encryption isn’t supported."},
    };
    for (const auto& [end, text] : cases) {
        try {
            // The listing is discarded: with no records each of these ends has to throw, and the
            // failure line is reached only if one does not.
            treeOf({}, end);
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const PreviewError& e) {
            EXPECT_EQ(e.text(), text);
            EXPECT_EQ(e.symbol(), "archivebox");
        }
    }
}

TEST(ArchiveLister, PartialListingsSayWhatIsShown)
{
    using Code = ArchiveReadError::Code;
    // Running out of entries or hitting a limit yields the count shown; an unsafe path yields its
    // own reason instead.
    EXPECT_EQ(treeOf({record("a", 1)}, ArchiveReadListing::MoreEntries{}).note, "Showing first 1");
    EXPECT_EQ(treeOf({record("a", 1)}, Code::limit).note, "Showing first 1");
    EXPECT_EQ(treeOf({record("a", 1)}, Code::unsafe).note, "This archive contains unsafe or ambiguous paths.");
}

TEST(ArchiveLister, ATreeHoldsAtMostItsNodeLimit)
{
    std::vector<ArchiveRecord> records;
    // Flat names cost one node each, so these fill the tree exactly and "last" is the one left
    // out. Reading itself ended as Complete, yet the note still appears.
    for (int i = 0; i < ArchiveLister::nodeLimit; ++i)
        records.push_back(record("f" + QString::number(i), 1));
    records.push_back(record("last", 1));
    const ArchiveListing listing = treeOf(std::move(records));
    EXPECT_EQ(listing.files, ArchiveLister::nodeLimit);
    // The count is written with the locale's digit grouping, so the expected text is built the
    // same way.
    EXPECT_EQ(listing.note, "Showing first " + QLocale().toString(ArchiveLister::nodeLimit));
}

} // namespace
} // namespace vf
