#include "Model/ContentType.h"
#include "Model/DirectoryLoader.h"
#include "TestSupport/NoApplications.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vf {
namespace {

QMimeType fromDatabase(const std::string& name)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromUtf8(name.data(), qsizetype(name.size())), QMimeDatabase::MatchExtension);
}

std::string shown(const std::string& name)
{
    return displayString(name).toStdString();
}

// Names for every kind of glob of the database. Each name that a pattern other than a suffix
// decides comes after a name with the same suffixes that no such pattern matches, so a memo that
// answered it would answer with the other name's type.
const std::vector<std::string> kNames {
    // suffixes, in any case
    "notes.txt", "photo.JPG", "photo.jpeg", "Report.Pdf", "x.one", "x.unknownsuffix",
    // several dots, and suffixes with wildcards
    "backup.tar.gz", "b.tar.GZ", "a.b.c.tar.bz2", "report.2024-01-01.txt", "v1.2.pdf", "libz.so.1", "libz.so.1.2.13",
    "x.so.a", "ls.1", "ls.1.gz", "x.anim3", "notes.md.txt", "a.", "a..b", "a.b.",
    // literal names
    "file", "Makefile", "makefile", "MAKEFILE", "core", "COPYING", "x.build", "meson.build", "y.txt", "CMakeLists.txt",
    "x.xml", "pom.xml", "gmon.out",
    // prefixes
    "x.md", "README", "README.md", "readme.txt", "READMEfirst", "x.am", "Makefile.am", "x.in", "makefile.in",
    // other stem patterns
    "x", "x~", "notes.txt~", "x,v", "a%", "abc.vdr", "123.vdr", "12a.vdr",
    // a leading dot
    ".txt", ".bashrc", "a.bashrc", ".tar.gz", ".hidden.txt",
    // bytes that are not UTF-8, and letters whose lower case is ASCII (KELVIN SIGN lowers to k)
    "bad\xff.txt", "\xff\xfe", "\xe2.txt", "caf\xc3\xa9.txt", "MA\xe2\x84\xaa" "EFILE", "Ma\xe2\x84\xaa" "efile.am",
    "\xc3\x84" "BC.TXT", "README\xc3\xa9",
};

TEST(ContentType, NamesGetTheDatabasesTypeWhetherMemoisedOrNot)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& name : kNames) {
            const QMimeType expected = fromDatabase(name);
            const ContentType memoised = ContentType::forFileName(name);
            ASSERT_TRUE(memoised) << shown(name);
            EXPECT_EQ(memoised.name().toStdString(), expected.name().toStdString()) << shown(name) << " pass " << pass;
            EXPECT_EQ(memoised.isDefault(), expected.isDefault()) << shown(name);
            EXPECT_EQ(memoised.comment().toStdString(), expected.comment().toStdString()) << shown(name);
            EXPECT_EQ(ContentType::forFileNameUncached(name), memoised) << shown(name);
        }
    }
}

TEST(ContentType, StemPatternsComeFromTheDatabase)
{
    // Names matched by globs other than "*.suffix" are told apart; ordinary names are not.
    for (const char* name : {"Makefile", "makefile.am", "README", "README.md", "readme-first", "core", "x~", "x,v",
                             "123.vdr", "MA\xe2\x84\xaa" "EFILE"})
        EXPECT_TRUE(ContentType::stemPatternCouldMatch(name)) << name;
    for (const char* name : {"notes.txt", "file", "backup.tar.gz", ".bashrc", "x.md", "photo.JPG"})
        EXPECT_FALSE(ContentType::stemPatternCouldMatch(name)) << name;
}

TEST(ContentType, ListedFilesHaveTheDatabasesTypeAndKind)
{
    test::TempTree tree;
    const std::string folder = tree.folder("named");
    for (const std::string& name : kNames)
        tree.file("named/" + name, "x");
    const Listing listing = test::runTask(DirectoryLoader::load(URL::fileURL(folder), true, test::kNoApplications));
    ASSERT_EQ(listing.entries.size(), kNames.size());
    for (const FileEntry& entry : listing.entries) {
        const QMimeType expected = fromDatabase(entry.name());
        ASSERT_TRUE(entry.contentType()) << shown(entry.name());
        EXPECT_EQ(entry.contentType()->name().toStdString(), expected.name().toStdString()) << shown(entry.name());
        const std::optional<QString> system = expected.isDefault() ? std::nullopt : std::optional(expected.comment());
        const QString kind
            = FileEntry::kind(displayString(entry.url().pathExtension()), false, false, 1, system, expected);
        EXPECT_EQ(entry.kind().toStdString(), kind.toStdString()) << shown(entry.name());
    }
}

TEST(ContentType, OneRecordPerType)
{
    const ContentType text = ContentType::named(QStringLiteral("text/plain"));
    EXPECT_EQ(text, ContentType::forFileName("a.txt"));
    EXPECT_EQ(&text.name(), &ContentType::forFileName("b.txt").name());
    EXPECT_NE(text, ContentType::forFileName("a.pdf"));
    EXPECT_FALSE(ContentType::of(QMimeType()));
}

} // namespace
} // namespace vf
