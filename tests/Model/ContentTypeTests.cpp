/*
 * Holds ContentType against QMimeDatabase itself: the types expected for the names in kNames are
 * asked of the database at run time, so those checks fit whatever MIME database the machine has.
 * The same names go through the memoised look-up, the uncached one and a real folder listing by
 * DirectoryLoader. Other tests cover the glob patterns that tell which names cannot be answered by
 * suffix alone, and the globs files those patterns are read from. The test of the globs files
 * changes environment variables of the whole process and puts XDG_DATA_HOME back at its end.
 */
#include "Model/ContentType.h"
#include "Model/DirectoryLoader.h"
#include "TestSupport/NoApplications.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>
#include <QSet>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vf {
namespace {

// MatchExtension judges by the name alone, so the file need not exist. The name is decoded as
// UTF-8, and bytes that are not valid become replacement characters, which is how a name such as
// "bad\xff.txt" still gets an answer.
QMimeType fromDatabase(const std::string& name)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(QString::fromUtf8(name.data(), qsizetype(name.size())), QMimeDatabase::MatchExtension);
}

// Failure messages go through displayString because some names in kNames are not valid UTF-8.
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
    // case-sensitive globs ("*.C", "core") and their other cases, suffixes after suffixes, no suffix
    "main.C", "main.c", "Main.CPP", "x.GS", "x.gs", "CORE", "core.txt", "archive.TAR.GZ", "a.tar.gz.part",
    "a.b.c.d", "x.tar.xz", "noextension", "Makefile.txt",
};

TEST(ContentType, NamesGetTheDatabasesTypeWhetherMemoisedOrNot)
{
    // The second pass asks for the same names again, once the first has given the memo its chance
    // to fill. An answer that is right only when freshly computed, or only when remembered, fails
    // in one of the two.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& name : kNames) {
            const QMimeType expected = fromDatabase(name);
            const ContentType memoised = ContentType::forFileName(name);
            ASSERT_TRUE(memoised) << shown(name);
            EXPECT_EQ(memoised.name().toStdString(), expected.name().toStdString()) << shown(name) << " pass " << pass;
            EXPECT_EQ(memoised.isDefault(), expected.isDefault()) << shown(name);
            EXPECT_EQ(memoised.comment().toStdString(), expected.comment().toStdString()) << shown(name);
            // Compares the two ways to look a name up with each other, besides comparing the
            // memoised one with the database.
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
    // "x.md" is ordinary while "README.md" above is not: the stem decides, not the suffix they
    // share.
    for (const char* name : {"notes.txt", "file", "backup.tar.gz", ".bashrc", "x.md", "photo.JPG"})
        EXPECT_FALSE(ContentType::stemPatternCouldMatch(name)) << name;
}

TEST(ContentType, TheGlobsFilesHoldEveryPatternOfTheDatabase)
{
    const std::optional<QStringList> patterns = ContentType::globsFilePatterns();
    if (!patterns)
        GTEST_SKIP() << "the MIME database here is not read from caches with globs files";
    QSet<QString> table;
    // Both sides are lowered, so a pattern spelt in another case still counts as present. The
    // check goes one way: patterns in the table that the database does not report are no failure.
    for (const QString& pattern : *patterns)
        table.insert(pattern.toLower());
    static const QMimeDatabase database;
    for (const QMimeType& type : database.allMimeTypes()) {
        for (const QString& pattern : type.globPatterns())
            EXPECT_TRUE(table.contains(pattern.toLower())) << type.name().toStdString() << " " << pattern.toStdString();
    }
}

TEST(ContentType, GlobsFilesAreReadOnlyWhereTheDatabaseReadsACache)
{
    struct Case {
        const char* what;
        bool cache;
        const char* globs;   // none: no globs file
        bool noCache;        // QT_NO_MIME_CACHE set
        bool read;
    };
    // The read is all or nothing: one malformed line gives no patterns at all rather than the good
    // lines. A good line has three fields, or four with its flags, as in
    // "80:text/x-vftest:VFTEST:cs"; the line with five is refused.
    const Case cases[] {
        {"cache and globs", true, "# made by hand\n50:text/x-vftest:*.vftest\n80:text/x-vftest:VFTEST:cs\n"
                                  "0:text/x-other:__NOGLOBS__\n", false, true},
        {"no cache", false, "50:text/x-vftest:*.vftest\n", false, false},
        {"no globs file", true, nullptr, false, false},
        {"a line without its pattern", true, "50:text/x-vftest\n", false, false},
        {"a line with too many fields", true, "50:text/x-vftest:a:b:cs\n", false, false},
        {"caches turned off", true, "50:text/x-vftest:*.vftest\n", true, false},
    };
    // A null value means the variable was not set, which differs from set but empty. The end of
    // the test relies on this to unset it or to restore it.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    for (const Case& c : cases) {
        test::TempTree tree;
        tree.folder("mime");
        if (c.cache)
            tree.file("mime/mime.cache", "x");
        if (c.globs)
            tree.file("mime/globs2", c.globs);
        // Each case gets its own tree as the user's data folder, and globsFilePatterns is asked
        // after the change, so it must look at the environment on every call.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tree.root()));
        if (c.noCache)
            qputenv("QT_NO_MIME_CACHE", "1");
        const std::optional<QStringList> patterns = ContentType::globsFilePatterns();
        // Cleared before the first check, so that the setting cannot reach the next case.
        qunsetenv("QT_NO_MIME_CACHE");
        if (!c.read) {
            EXPECT_FALSE(patterns) << c.what;
            continue;
        }
        // The system's own folders may lack caches: then nothing is read at all.
        if (!patterns)
            continue;
        EXPECT_TRUE(patterns->contains(QStringLiteral("*.vftest"))) << c.what;
        EXPECT_TRUE(patterns->contains(QStringLiteral("VFTEST"))) << c.what;
        // __NOGLOBS__ stands in the pattern field of its line but is no pattern, so it must not be
        // handed out as one.
        EXPECT_FALSE(patterns->contains(QStringLiteral("__NOGLOBS__"))) << c.what;
    }
    if (savedHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedHome);
}

TEST(ContentType, ListedFilesHaveTheDatabasesTypeAndKind)
{
    test::TempTree tree;
    const std::string folder = tree.folder("named");
    for (const std::string& name : kNames)
        tree.file("named/" + name, "x");
    const Listing listing = test::runTask(DirectoryLoader::load(URL::fileURL(folder), true, test::kNoApplications));
    // Names in kNames must be distinct and usable as file names. One listed twice would write the
    // same file twice and leave one entry fewer than names.
    ASSERT_EQ(listing.entries.size(), kNames.size());
    for (const FileEntry& entry : listing.entries) {
        const QMimeType expected = fromDatabase(entry.name());
        ASSERT_TRUE(entry.contentType()) << shown(entry.name());
        EXPECT_EQ(entry.contentType()->name().toStdString(), expected.name().toStdString()) << shown(entry.name());
        // The database's default type says nothing about a file, so its comment is not passed on
        // as a description. The 1 below is the single byte written to each file.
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
    // Compares addresses, not text: two names of one type must lead to the very same record.
    EXPECT_EQ(&text.name(), &ContentType::forFileName("b.txt").name());
    EXPECT_NE(text, ContentType::forFileName("a.pdf"));
    // An invalid QMimeType has no record, so the result tests as false.
    EXPECT_FALSE(ContentType::of(QMimeType()));
}

} // namespace
} // namespace vf
