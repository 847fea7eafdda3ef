/*
 * Checks which files a SearchFilter lets through, by kind, extension, size, date and name. Most
 * tests call its matches function with hand-made values, getting the type from the MIME database
 * by name alone, so no file has to exist. A table pairs names with the kinds they must and must
 * not pass, and further tests cover missing types, folders, packages and the edges of ranges. The
 * last test creates real files and folders and runs the filter on their FileEntry values.
 */
#include "AI/SearchFilter.h"
#include "Model/FileEntry.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = SearchFilter::Kind;

// The type the database gives the name, as a listing would carry it.
std::optional<QMimeType> typeOf(const QString& name)
{
    // Matching by extension looks at the name only and never opens a file.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // The default type is what the database returns when it knows nothing better; it is treated as
    // no type, so the filter falls back on the extension.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

bool passes(const SearchFilter& filter, const QString& name, bool isDirectory = false, bool withType = true)
{
    // The size of 1 and the invalid date do not matter as long as the filter under test sets no
    // bounds on them.
    return filter.matches(name, withType ? typeOf(name) : std::nullopt, isDirectory, false, 1, QDateTime());
}

// The kinds overlap: a PDF is also a document, and an .xlsx is a spreadsheet and a document, but
// not an archive although its format is a zip container. Source code counts as code and not as
// text.
TEST(SearchFilterKinds, KindTable)
{
    struct Row {
        const char* name;
        std::set<Kind> passes;
        std::set<Kind> fails;
    };
    const Row rows[] = {
        {"Report.PDF", {Kind::pdf, Kind::document}, {Kind::text, Kind::archive}},
        {"letter.docx", {Kind::document}, {Kind::archive, Kind::text}},
        {"budget.xlsx", {Kind::spreadsheet, Kind::document}, {Kind::archive}},
        {"slides.pptx", {Kind::presentation, Kind::document}, {Kind::archive}},
        {"letter.odt", {Kind::document}, {Kind::archive}},
        {"novel.epub", {Kind::book, Kind::document}, {Kind::archive, Kind::comic}},
        {"issue.cbz", {Kind::archive, Kind::comic}, {Kind::book}},
        {"backup.tar.gz", {Kind::archive}, {Kind::document}},
        {"main.c", {Kind::code}, {Kind::text}},
        {"app.ts", {Kind::code}, {Kind::text}},
        {"View.swift", {Kind::code}, {Kind::text}},
        {"run.sh", {Kind::code}, {Kind::text}},
        {"notes.md", {Kind::document, Kind::text}, {Kind::code}},
        {"notes.txt", {Kind::text, Kind::document}, {Kind::code}},
        {"letter.rtf", {Kind::document}, {Kind::text}},
        {"page.html", {}, {Kind::text}},
        {"logo.svg", {Kind::image}, {Kind::text}},
        {"data.json", {Kind::code}, {Kind::text}},
        {"editor.desktop", {Kind::application}, {Kind::text}},
        {"photo.jpg", {Kind::image}, {Kind::document, Kind::movie}},
        {"clip.mp4", {Kind::movie}, {Kind::audio}},
        {"song.mp3", {Kind::audio}, {Kind::movie}},
        {"disk.iso", {Kind::diskImage}, {Kind::archive}},
        {"table.csv", {Kind::spreadsheet, Kind::document}, {Kind::text}},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        for (const Kind kind : Kind::allCases()) {
            // Kinds in neither set are left open and not tested, so a row claims only what it
            // lists.
            if (!row.passes.contains(kind) && !row.fails.contains(kind))
                continue;
            SearchFilter filter;
            // One kind at a time, because several kinds in a filter are alternatives and one could
            // hide the failure of another.
            filter.kinds = {kind};
            EXPECT_EQ(passes(filter, name), row.passes.contains(kind)) << row.name << " " << kind.rawValue().toStdString();
        }
    }
}

TEST(SearchFilterKinds, ExtensionDecidesWithoutAType)
{
    SearchFilter pdfs;
    pdfs.kinds = {Kind::pdf};
    EXPECT_TRUE(passes(pdfs, "Report.PDF", false, false));
    SearchFilter lowerExtension;
    lowerExtension.extensions = {"pdf"};
    EXPECT_TRUE(passes(lowerExtension, "Report.PDF", false, false));
    // The name's extension is compared in lower case but the filter's is taken as given, so filter
    // extensions have to be lower case: "pdf" finds Report.PDF and "PDF" does not.
    SearchFilter upperExtension;
    upperExtension.extensions = {"PDF"};
    EXPECT_FALSE(passes(upperExtension, "Report.PDF", false, false));

    SearchFilter apps;
    apps.kinds = {Kind::application};
    // Without a type, the .app extension alone decides, for a folder as well as for a plain file.
    EXPECT_TRUE(passes(apps, "Tool.app", true, false));
    EXPECT_TRUE(passes(apps, "Tool.app", false, false));
}

TEST(SearchFilterKinds, FoldersAndPackages)
{
    EXPECT_TRUE(Kind(Kind::folder).matches(std::nullopt, true, false, QString()));
    // A package is a directory that counts as an application and not as a folder.
    EXPECT_FALSE(Kind(Kind::folder).matches(std::nullopt, true, true, "app"));
    EXPECT_TRUE(Kind(Kind::application).matches(std::nullopt, true, true, "app"));
    // An extension on an ordinary folder's name does not give it a file kind.
    EXPECT_FALSE(Kind(Kind::document).matches(std::nullopt, true, false, "pdf"));
    EXPECT_FALSE(Kind(Kind::comic).matches(std::nullopt, true, false, "cbz"));
}

TEST(SearchFilterMatching, KindsAndExtensionsAreAlternatives)
{
    SearchFilter filter;
    filter.kinds = {Kind::image};
    filter.extensions = {"pdf"};
    EXPECT_TRUE(passes(filter, "a.jpg"));
    EXPECT_TRUE(passes(filter, "a.pdf"));
    EXPECT_FALSE(passes(filter, "a.txt"));
}

TEST(SearchFilterMatching, SizeAndDateBounds)
{
    SearchFilter sized;
    // Equal bounds show that both ends are included: 100 passes, 99 and 101 do not.
    sized.minSize = 100;
    sized.maxSize = 100;
    const auto bySize = [&sized](std::optional<std::int64_t> size) {
        return sized.matches("a", std::nullopt, false, false, size, QDateTime());
    };
    EXPECT_TRUE(bySize(100));
    EXPECT_FALSE(bySize(99));
    EXPECT_FALSE(bySize(101));
    // An unknown size cannot satisfy a bound, so the entry fails.
    EXPECT_FALSE(sized.matches("folder", std::nullopt, true, false, std::nullopt, QDateTime()));

    const QDateTime instant(QDate(2025, 6, 11), QTime(12, 0), Qt::UTC);
    SearchFilter dated;
    // The start of the date range is included and its end is not, so equal bounds let nothing
    // through. Moving the end one second later admits exactly the start instant in the checks
    // below.
    dated.modifiedAfter = instant;
    dated.modifiedBefore = instant;
    EXPECT_FALSE(dated.matches("a", std::nullopt, false, false, 1, instant));
    dated.modifiedBefore = instant.addSecs(1);
    EXPECT_TRUE(dated.matches("a", std::nullopt, false, false, 1, instant));
    EXPECT_FALSE(dated.matches("a", std::nullopt, false, false, 1, instant.addSecs(1)));
    // A missing date fails a date bound, but the empty filter below accepts missing values.
    EXPECT_FALSE(dated.matches("a", std::nullopt, false, false, 1, std::nullopt));
    EXPECT_TRUE(SearchFilter().matches("a", std::nullopt, false, false, std::nullopt, std::nullopt));
}

TEST(SearchFilterMatching, NamePartsAndKeywordsIgnoreCaseAndAccents)
{
    struct Row {
        QStringList nameContains;
        QStringList keywords;
        const char* name;
        bool passes;
    };
    // Name parts must all be found, so "resume" with "2024" fails on resume.pdf; one keyword is
    // enough, so "a" carries "zzz" for cat.txt. A plural keyword also finds the singular, as
    // "invoices" does here. The second row spells the accents as separate combining marks in
    // UTF-8.
    const Row rows[] = {
        {{"resume"}, {}, "Résumé.pdf", true},
        {{"resume"}, {}, "Re\xcc\x81sume\xcc\x81.pdf", true},
        {{"RÉSUMÉ"}, {}, "resume.pdf", true},
        {{"resume", "2024"}, {}, "resume.pdf", false},
        {{}, {"invoices"}, "invoice-2024.pdf", true},
        {{}, {"a", "zzz"}, "cat.txt", true},
        {{}, {"zzz"}, "cat.txt", false},
    };
    for (const Row& row : rows) {
        SearchFilter filter;
        filter.nameContains = row.nameContains;
        filter.keywords = row.keywords;
        EXPECT_EQ(filter.matches(QString::fromUtf8(row.name), std::nullopt, false, false, 1, QDateTime()), row.passes)
            << row.name;
    }
    // A content query cannot be judged from the name, so on its own it rejects nothing here.
    SearchFilter aboutOnly;
    aboutOnly.contentQuery = QStringLiteral("taxes");
    EXPECT_TRUE(aboutOnly.matches("photo.jpg", std::nullopt, false, false, 1, QDateTime()));
}

TEST(SearchFilterMatching, EqualityAndHashCoverEveryField)
{
    SearchFilter a;
    a.nameContains = {"x", "y"};
    SearchFilter b;
    b.nameContains = {"y", "x"};
    // The order of the name parts is significant for equality.
    EXPECT_NE(a, b);
    b.nameContains = {"x", "y"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // A query that is set but holds a null string is different from no query.
    b.contentQuery = QString();
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

TEST(SearchFilterMatching, FileEntriesAreTestedByTheirNameTypeSizeAndDate)
{
    test::TempTree tree;
    tree.file("Résumé 2024.pdf", std::string(2000, 'x'));
    tree.file("notes.txt", "short");
    tree.folder("Résumés");
    SearchFilter filter;
    // The text file is turned away by its kind as well as by its name; the other two pass on one
    // kind each.
    filter.kinds = {SearchFilter::Kind::pdf, SearchFilter::Kind::folder};
    filter.nameContains = {"resume"};
    // The files have just been created, so a bound one day back admits them while still testing
    // the date.
    filter.modifiedAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    QStringList passed;
    for (const char* name : {"Résumé 2024.pdf", "notes.txt", "Résumés"}) {
        const auto entry = FileEntry::fromURL(URL::fileURL(tree.path(name)));
        ASSERT_TRUE(entry) << name;
        if (filter.matches(*entry))
            passed.append(QString::fromUtf8(name));
    }
    EXPECT_EQ(passed, (QStringList{"Résumé 2024.pdf", "Résumés"}));
    filter.minSize = 1000;
    const auto folder = FileEntry::fromURL(URL::fileURL(tree.path("Résumés")));
    ASSERT_TRUE(folder);
    // The folder passed a moment ago; the minimum size alone now excludes it.
    EXPECT_FALSE(filter.matches(*folder));
}

} // namespace
} // namespace vf
