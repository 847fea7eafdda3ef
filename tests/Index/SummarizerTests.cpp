// Document summaries without a model: the key sentences of a document, streamed as the one
// newest value, with notes on what was read.
#include "Index/Summarizer.h"

#include "DrainedSummaries.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QProcess>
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
    EXPECT_FALSE(Summarizer::canSummarize(URL::fileURL("/d/x.png")));
    EXPECT_TRUE(Summarizer::canSummarize(URL::fileURL("/d/x.pdf")));
    EXPECT_TRUE(Summarizer::canSummarize(URL::fileURL("/d/x.txt")));
}

TEST(Summarizer, ALongPdfGivesOneValueWithTheNoteOfWhatWasRead)
{
    test::TempTree tree;
    if (QStandardPaths::findExecutable(u"gs"_s).isEmpty())
        GTEST_SKIP() << "Ghostscript is needed (scripts/setup installs it)";
    // 100 pages written by Ghostscript, each with a line of text.
    const std::string program = tree.file("long.ps", "%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                                                     "1 1 100 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show"
                                                     " ( records the budget of project number ) show n 3 string cvs show"
                                                     " ( in detail.) show showpage } for\n");
    const std::string path = tree.path("long.pdf");
    QProcess gs;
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
    EXPECT_EQ(summary.note, u"Summarised from the first 30 of 100 pages"_s);
    EXPECT_FALSE(summary.bullets.isEmpty());

    tree.file("unreadable.txt", std::string(9000, '\0'));
    const Drained none = runTask(drain(Summarizer::summarize(URL::fileURL(tree.path("unreadable.txt")))));
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(none.error, u"There’s no readable text in this file."_s);
}

TEST(Summarizer, SectionsAreSpreadEvenly)
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << QString(9, QChar(u'a' + i));
    const auto [kept, total] = Summarizer::sections(lines.join(u'\n'), 10, 6);
    EXPECT_EQ(total, 20);
    QStringList expected;
    for (int i : {0, 4, 8, 11, 15, 19})
        expected << lines[i];
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(Summarizer::sections(u"a\nb\nc"_s, 1, 6).second, 3) << "a text of 3 sections is taken whole";
    EXPECT_EQ(Summarizer::sections(u"abc"_s, 0, 6), std::pair(QStringList(), 0));
    EXPECT_EQ(Summarizer::characterBudget(), 3000) << "without a model";
}

TEST(Summarizer, KeySentencesPickRepresentativeDistinctSentencesInTextOrder)
{
    const QString text = u"Quarterly report. "
                         u"The budget for the northern region grew by four percent this year. "
                         u"Travel costs fell sharply after the new policy on trips. "
                         u"Region northern budget grew four percent year this the. "
                         u"12345 67890 12345 67890 12345 67890 !!! ??? ###. "
                         u"Short one here. "
                         u"The budget of the southern region stayed flat while hiring continued."_s;
    const DocumentSummary summary = Summarizer::keySentences(text, std::nullopt, 4);
    EXPECT_EQ(summary.title, u"Quarterly report."_s) << "the first sentence names the document";
    EXPECT_EQ(summary.bullets,
              (QStringList {u"The budget for the northern region grew by four percent this year."_s,
                            u"Travel costs fell sharply after the new policy on trips."_s,
                            u"The budget of the southern region stayed flat while hiring continued."_s}))
        << summary.bullets.join(u" | ").toStdString();
    EXPECT_TRUE(Summarizer::keySentences(text, std::nullopt, 0).bullets.isEmpty());
    EXPECT_EQ(Summarizer::keySentences(QString(), std::nullopt).title, u"Untitled"_s);
    EXPECT_EQ(Summarizer::keySentences(QString(), u"Hint"_s).title, u"Hint"_s);
}

TEST(Summarizer, LongSentencesAreShortenedAtASpace)
{
    QString sentence;
    while (sentence.size() < 300)
        sentence += u"budget word, "_s;
    const QString bullet = Summarizer::shorten(sentence, 200);
    EXPECT_LE(bullet.size(), 200);
    EXPECT_TRUE(bullet.endsWith(u"word\u2026"_s)) << bullet.toStdString();
    EXPECT_EQ(Summarizer::shorten(u"short"_s, 200), u"short"_s);
    EXPECT_EQ(Summarizer::shorten(u"short"_s, 0), QString());
    EXPECT_EQ(Summarizer::heading(u"# Annual Plan\nbody"_s), u"Annual Plan"_s);
    EXPECT_EQ(Summarizer::heading(u"A sentence that ends.\nbody"_s), std::nullopt);
}

} // namespace
} // namespace vf
