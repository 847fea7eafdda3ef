// Document summaries without a model: the key sentences of a document, streamed as the one
// newest value, with notes on what was read.
#include "Index/Summarizer.h"

#include "Index/SemanticIndex.h"

#include "DrainedSummaries.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

using test::drain;
using test::Drained;
using test::runTask;

TEST(Summarizer, WhatCanBeSummarised)
{
    // No file is created at these paths, so the answer has to come from the name.
    EXPECT_FALSE(Summarizer::canSummarize(URL::fileURL("/d/x.png")));
    EXPECT_TRUE(Summarizer::canSummarize(URL::fileURL("/d/x.pdf")));
    EXPECT_TRUE(Summarizer::canSummarize(URL::fileURL("/d/x.txt")));
}

TEST(Summarizer, ALongPdfGivesOneValueWithTheNoteOfWhatWasRead)
{
    test::TempTree tree;
    // The PDF is made while the test runs, so without the tool the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable(u"gs"_s).isEmpty())
        GTEST_SKIP() << "Ghostscript is needed (scripts/setup installs it)";
    // 100 pages written by Ghostscript, each with a line of text.
    const std::string program = tree.file("long.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                                                     "1 1 100 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show"
                                                     " ( records the budget of project number ) show n 3 string cvs show"
                                                     " ( in detail.) show showpage } for\n");
    const std::string path = tree.path("long.pdf");
    QProcess gs;
    // `-dBATCH` makes the program exit after the file, and `-dNOPAUSE` stops it from waiting after
    // a page. Without them it would wait for input until the time limit below ran out.
    gs.start(u"gs"_s, {u"-q"_s, u"-dNOPAUSE"_s, u"-dBATCH"_s, u"-dSAFER"_s, u"-sDEVICE=pdfwrite"_s,
                       u"-sOutputFile="_s + QString::fromStdString(path), QString::fromStdString(program)});
    ASSERT_TRUE(gs.waitForFinished(60000));
    ASSERT_EQ(gs.exitCode(), 0) << gs.readAllStandardError().toStdString();
    const Drained drained = runTask(drain(Summarizer::summarize(URL::fileURL(path))), std::chrono::seconds(60));
    EXPECT_TRUE(drained.error.isEmpty()) << drained.error.toStdString();
    ASSERT_EQ(drained.values.size(), 1u);
    const DocumentSummary& summary = drained.values[0];
    EXPECT_EQ(summary.method, DocumentSummary::Method::keySentences);
    EXPECT_TRUE(summary.isComplete);
    // The page count in the note is that of the whole document, not of the part that was read, so
    // the reader learns how much is missing.
    EXPECT_EQ(summary.note, u"Summarised from the first 30 of 100 pages"_s);
    EXPECT_FALSE(summary.bullets.isEmpty());

    // The name passes for a text file, but 9000 zero bytes hold nothing to read. The stream then
    // ends with an error and no value, not with an empty summary.
    tree.file("unreadable.txt", std::string(9000, '\0'));
    const Drained none = runTask(drain(Summarizer::summarize(URL::fileURL(tree.path("unreadable.txt")))));
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(none.error, u"There’s no readable text in this file."_s);
}

TEST(Summarizer, SectionsAreSpreadEvenly)
{
    QStringList lines;
    // Lines of 9 characters against a limit of 10: two of them with a newline need 19, so each
    // line is a section of its own. The letters a to t make the picks easy to tell apart.
    for (int i = 0; i < 20; ++i)
        lines << QString(9, QChar(u'a' + i));
    const auto [kept, total] = Summarizer::sections(lines.join(u'\n'), 10, 6);
    EXPECT_EQ(total, 20);
    QStringList expected;
    // Six picks over the indices 0 to 19 are 3.8 apart: 0, 3.8, 7.6, 11.4, 15.2 and 19, rounded to
    // the nearest index. The first and the last section are both among them.
    for (int i : {0, 4, 8, 11, 15, 19})
        expected << lines[i];
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(Summarizer::sections(u"a\nb\nc"_s, 1, 6).second, 3) << "a text of 3 sections is taken whole";
    // A limit of zero characters gives no sections and a total of 0, even though there is text.
    EXPECT_EQ(Summarizer::sections(u"abc"_s, 0, 6), std::pair(QStringList(), 0));
    EXPECT_EQ(Summarizer::characterBudget(), 3000) << "without a model";
}

TEST(Summarizer, KeySentencesPickRepresentativeDistinctSentencesInTextOrder)
{
    // The fourth sentence repeats words of the second in another order, the fifth has digits and
    // signs but no words, and the sixth has three words. None of them may become a bullet, nor may
    // the opening title.
    const QString text = u"Quarterly report. "
                         u"The budget for the northern region grew by four percent this year. "
                         u"Travel costs fell sharply after the new policy on trips. "
                         u"Region northern budget grew four percent year this the. "
                         u"12345 67890 12345 67890 12345 67890 !!! ??? ###. "
                         u"Short one here. "
                         u"The budget of the southern region stayed flat while hiring continued."_s;
    const DocumentSummary summary = Summarizer::keySentences(text, std::nullopt, 4);
    EXPECT_EQ(summary.title, u"Quarterly report."_s) << "the first sentence names the document";
    // Three bullets for a limit of 4: the list stays short rather than being filled up with a
    // repeated or empty sentence. The order is that of the text.
    EXPECT_EQ(summary.bullets,
              (QStringList {u"The budget for the northern region grew by four percent this year."_s,
                            u"Travel costs fell sharply after the new policy on trips."_s,
                            u"The budget of the southern region stayed flat while hiring continued."_s}))
        << summary.bullets.join(u" | ").toStdString();
    EXPECT_TRUE(Summarizer::keySentences(text, std::nullopt, 0).bullets.isEmpty());
    // Empty text without a hint still gets a title that can be shown, while a hint, when given, is
    // used instead of "Untitled".
    EXPECT_EQ(Summarizer::keySentences(QString(), std::nullopt).title, u"Untitled"_s);
    EXPECT_EQ(Summarizer::keySentences(QString(), u"Hint"_s).title, u"Hint"_s);
}

TEST(Summarizer, LongSentencesAreShortenedAtASpace)
{
    QString sentence;
    // Adds 13 characters at a time and stops at 312, well over the limit of 200.
    while (sentence.size() < 300)
        sentence += u"budget word, "_s;
    const QString bullet = Summarizer::shorten(sentence, 200);
    EXPECT_LE(bullet.size(), 200);
    // Fifteen repeats take 195 characters, and the sixteenth does not fit. The cut falls at the
    // space after the fifteenth "word,", the comma goes as well, and the ellipsis takes its place,
    // for 194 characters in total.
    EXPECT_TRUE(bullet.endsWith(u"word\u2026"_s)) << bullet.toStdString();
    EXPECT_EQ(Summarizer::shorten(u"short"_s, 200), u"short"_s);
    // With no room at all the result is empty: even an ellipsis would be longer than the limit.
    EXPECT_EQ(Summarizer::shorten(u"short"_s, 0), QString());
    EXPECT_EQ(Summarizer::heading(u"# Annual Plan\nbody"_s), u"Annual Plan"_s);
    // A first line that ends in a full stop is taken for prose, so there is no heading, and
    // `keySentences` is left to find a title itself.
    EXPECT_EQ(Summarizer::heading(u"A sentence that ends.\nbody"_s), std::nullopt);
}

// The blocks of a document as a reader sees them: paragraphs, list items and headings, each as
// shown in one line.
QStringList shownBlocks(const QString& document)
{
    // The marker must be followed by a space or the end of the line. "1. item" starts a block,
    // while "3.5 percent" at the start of a wrapped line does not, because a digit follows the
    // point.
    static const QRegularExpression starts(u"^\\s*([-*+>#]|\\d{1,9}[.)])(\\s|$)"_s);
    QStringList blocks;
    QStringList lines;
    // Joins the collected lines before they are turned into display text, then folds each run of
    // white space into one space. A sentence wrapped over two lines can then be found as one
    // string, and a block with nothing to show is left out.
    const auto flush = [&] {
        const QString shown = SemanticIndex::displayText(lines.join(u'\n')).simplified();
        if (!shown.isEmpty())
            blocks.push_back(shown);
        lines.clear();
    };
    // Taken by value because the line is trimmed and may lose its box before it is stored.
    for (QString line : document.split(u'\n')) {
        line = line.trimmed();
        // A box of asterisks around a paragraph.
        if (line.startsWith(u"* "_s) && line.endsWith(u" *"_s))
            line = line.mid(1, line.size() - 2).trimmed();
        // Comes after the box is removed, since a boxed line also begins with "* " and would
        // otherwise pass for a list item. The flush precedes the append below, so a line with a
        // marker becomes the first line of the new block, not the last of the old one.
        if (line.isEmpty() || line == u"*"_s || starts.match(line).hasMatch())
            flush();
        lines.push_back(line);
    }
    // Nothing follows the last block to close it, so it has to be flushed here.
    flush();
    return blocks;
}

// Whether a bullet is a whole sentence of one block: it starts where the block or a sentence
// starts and ends where a sentence or the block ends, or is such a sentence shortened with "…".
bool wholeSentence(const QString& bullet, const QStringList& blocks)
{
    // A shortened bullet is compared without its ellipsis, which does not occur in the document at
    // that place.
    const bool shortened = bullet.endsWith(u'\u2026');
    const QString core = shortened ? bullet.chopped(1) : bullet;
    static const QRegularExpression sentenceEnd(u"[.!?]['\"’”)]*$"_s);
    static const QRegularExpression linkDefinition(u"^\\[[^\\]]+\\]:"_s);
    // Empty text would be found at any position and so pass for a sentence. A link definition can
    // stand as a block of its own, so it has to be refused by its form.
    if (core.isEmpty() || linkDefinition.match(core).hasMatch())
        return false;
    for (const QString& block : blocks) {
        // Looks at each occurrence, because the same words may first appear in the middle of one
        // sentence and later form a whole one.
        for (qsizetype at = block.indexOf(core); at >= 0; at = block.indexOf(core, at + 1)) {
            // Away from the start of a block, the bullet must follow a space with a closing mark
            // before it. The test for `at >= 2` keeps `block[at - 2]` inside the string.
            const bool starts = at == 0 || (at >= 2 && block[at - 1] == u' ' && QStringView(u".!?:)\"’”").contains(block[at - 2]));
            const qsizetype end = at + core.size();
            // A shortened bullet may stop anywhere. For the others the end of the block is tested
            // first, so `block[end]` is read only when a character is there.
            const bool ends = shortened || end == block.size()
                || (sentenceEnd.match(core).hasMatch() && block[end] == u' ');
            if (starts && ends)
                return true;
        }
    }
    return false;
}

TEST(Summarizer, ProseSentencesJoinWrappedLinesAndLeaveOutMarkup)
{
    // Some cases differ in one detail. A blank line inside a fence does not close it. Lines
    // indented by four spaces are code after a blank line but a continuation straight after prose.
    // A table needs no outer bars. List items keep their marker and end without a full stop, while
    // quotes lose theirs.
    const std::pair<QString, QStringList> cases[] = {
        {u"The harbour opened a new quay\nin spring. Ships now unload\r\ntwice as fast."_s,
         {u"The harbour opened a new quay in spring."_s, u"Ships now unload twice as fast."_s}},
        {u"# Heading one\nBody text here.\n\nSetext heading\n==============\nMore body.\n\nAnother\n---\nLast."_s,
         {u"Body text here."_s, u"More body."_s, u"Last."_s}},
        {u"See [the guide][guide] first.\n\n[guide]: https://example.org/guide \"Guide\"\n  [other]: ./other.md\n"_s,
         {u"See [the guide][guide] first."_s}},
        {u"Before the code.\n\n```sh\nmake all. Then more.\n\n```\nAfter the fence.\n~~~~\nx. y.\n~~~~\nEnd."_s,
         {u"Before the code."_s, u"After the fence."_s, u"End."_s}},
        {u"Prose above.\n\n    indented code. Here.\n    more code.\n\nProse below\n    continues here."_s,
         {u"Prose above."_s, u"Prose below continues here."_s}},
        {u"| Name | Size |\n|------|-----:|\n| a.txt | 1 |\n\nName | Size\n--- | ---\nb | 2\nAfter the table."_s,
         {u"After the table."_s}},
        {u"- first item wraps\n  onto a second line\n- second item\n1. numbered item.\n\n> A quote that\n> wraps.\n\n***\nDone."_s,
         {u"- first item wraps onto a second line"_s, u"- second item"_s, u"1. numbered item."_s,
          u"A quote that wraps."_s, u"Done."_s}},
    };
    // The text is printed on failure because the cases have no names.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Summarizer::proseSentences(text), expected) << text.toStdString();
}

// A README the way people write them: wrapped paragraphs, a badge-free heading, a code block, a
// table and link definitions. The key sentences are its whole prose sentences and nothing else.
TEST(Summarizer, KeySentencesOfAMarkdownReadmeAreItsWholeSentences)
{
    // Holds five prose sentences, one more than the four that are kept. The code block, the table
    // and the link definitions also contain words such as "harbour" and "ships", so shared words
    // alone must not bring them in.
    const QString readme = u"# Harbour Tools\n\n"
                           u"Harbour Tools keeps the records of a small port: which ships berthed, how long\n"
                           u"they stayed and what they unloaded. It runs on any machine with a recent\n"
                           u"Python and needs no database server.\n\n"
                           u"## Installing\n\n"
                           u"```\npip install harbour-tools\nharbour init --port \"Old Quay\"\n```\n\n"
                           u"The first run asks for the port's name and its berths, then writes a small\n"
                           u"configuration file beside the records. Every later run reads that file first.\n\n"
                           u"| Command | What it does |\n|---|---|\n| `harbour log` | records an arrival of ships |\n\n"
                           u"Ship records are plain text files, one per visit, so they can be kept in a\n"
                           u"[version control system][git] and compared with ordinary tools.\n\n"
                           u"[git]: https://git-scm.com/ \"Git\"\n[docs]: https://example.org/harbour/docs\n"_s;
    const DocumentSummary summary = Summarizer::keySentences(readme, Summarizer::heading(readme));
    EXPECT_EQ(summary.title, u"Harbour Tools"_s);
    // "Every later run reads that file first." is the sentence left out. The line breaks have
    // become spaces, while the brackets of the link stay, because a bullet keeps the text of its
    // sentence as written.
    EXPECT_EQ(summary.bullets,
              (QStringList {u"Harbour Tools keeps the records of a small port: which ships berthed, how long they stayed and what they unloaded."_s,
                            u"It runs on any machine with a recent Python and needs no database server."_s,
                            u"The first run asks for the port's name and its berths, then writes a small configuration file beside the records."_s,
                            u"Ship records are plain text files, one per visit, so they can be kept in a [version control system][git] and compared with ordinary tools."_s}))
        << summary.bullets.join(u" | ").toStdString();
}

// Real documents: the project's own README and licence texts wrapped at 72 to 80 columns. Every
// bullet is a whole sentence of one paragraph, never a line cut where the file wrapped it.
TEST(Summarizer, KeySentencesOfRealDocumentsAreWholeSentences)
{
    // Counts the files that could be opened, so that the test cannot pass without having read one.
    int read = 0;
    for (const char* path : {VF_PROJECT_README, "/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                             "/usr/share/common-licenses/MPL-2.0"}) {
        QFile file(QString::fromUtf8(path));
        // The licence texts are found on some systems and not on others, so a missing file is
        // passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++read;
        const QString text = QString::fromUtf8(file.readAll());
        // The blocks come from this test's own splitting, not from `proseSentences`, so a mistake
        // in joining lines there is not repeated in what the bullets are compared with.
        const QStringList blocks = shownBlocks(text);
        const DocumentSummary summary = Summarizer::keySentences(text, Summarizer::heading(text));
        SCOPED_TRACE(path);
        // These documents are long enough to fill the default limit, so fewer than 4 would mean
        // that good sentences were thrown away.
        EXPECT_EQ(summary.bullets.size(), 4);
        for (const QString& bullet : summary.bullets)
            EXPECT_TRUE(wholeSentence(bullet, blocks)) << bullet.toStdString();
    }
    EXPECT_GE(read, 1) << "the project's README is always there";
}

} // namespace
} // namespace vf
