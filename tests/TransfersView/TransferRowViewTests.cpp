/*
 * Builds transfer rows over fake jobs and checks what they show and where their clicks go, then
 * tests how long sentences are shortened and wrapped. The row tests share one pattern: set fields
 * on a ShownJob, call update() on the row, and read the row's widgets or its rendered pixels.
 * Since a fake job holds whatever the test writes, state, failures and fraction can be combined
 * freely without copying anything. The text tests at the end need no row and measure with the
 * application font, so they state widths relative to the text or in pixels, not in characters.
 */
#include "FakeJobs.h"
#include "PrintQString.h"

#include "Queue/TransferJob.h"
#include "TransfersView/TransferIconView.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "WindowSheets/ElidedLabel.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::ShownJob;

// Powers of two, so a set of buttons is one int: next | stop is 1 + 8 = 9. Comparing that int
// checks the hidden buttons as well as the shown ones.
enum Button { next = 1, pause = 2, retry = 4, stop = 8, reveal = 16 };
// Names instead of colours, because the case table is written before there is a row whose palette
// could supply them; colour() resolves them later.
enum class Tint { accent, secondary, green, orange, red };

// Accent and secondary depend on the palette, so callers pass the row's own; the other three are
// fixed system colours.
QColor colour(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::secondary:
        return SystemColors::secondaryLabel(palette);
    case Tint::green:
        return SystemColors::green();
    case Tint::orange:
        return SystemColors::orange();
    case Tint::red:
        return SystemColors::red();
    }
    // Reached only by a value outside the enumerators; the result is then an invalid QColor.
    return {};
}

// Asks isHidden() and not isVisible(), since a child of a row that was never put on screen is not
// visible even when the row means to show it.
int shownButtons(const TransferRowView& row)
{
    int shown = 0;
    const std::pair<QToolButton*, Button> buttons[] = {{row.nextButton(), next},
                                                       {row.pauseButton(), pause},
                                                       {row.retryButton(), retry},
                                                       {row.cancelButton(), stop},
                                                       {row.revealButton(), reveal}};
    for (const auto& [button, flag] : buttons) {
        if (!button->isHidden())
            shown |= flag;
    }
    return shown;
}

// The states of a copy job and what its row shows for each.
TEST(TransferRowView, EachStateShowsItsBadgeBarAndButtons)
{
    // The inputs are independent of each other: failures does not imply retries, and created
    // stands for items the job left behind, whatever its end.
    struct Case {
        const char* name;
        TransferState state;
        int failures;
        bool retries;
        bool created;
        bool queueAllowsNext;
        Tint tint;
        bool bar;
        int buttons;
    };
    // Two pairs of cases show what created decides: a failed or cancelled job offers reveal only
    // once something was made, while a finished one offers it either way. The expected mask 0
    // means that no button shows at all.
    const Case cases[] = {
        {"queued, may run next", TransferState::queued, 0, false, false, true, Tint::secondary, false, next | stop},
        {"queued, already next", TransferState::queued, 0, false, false, false, Tint::secondary, false, stop},
        {"scanning", TransferState::scanning, 0, false, false, false, Tint::accent, true, stop},
        {"running", TransferState::running, 0, false, false, false, Tint::accent, true, pause | stop},
        {"paused", TransferState::paused, 0, false, false, false, Tint::secondary, true, pause | stop},
        {"finished", TransferState::finished, 0, false, true, false, Tint::green, false, reveal},
        {"finished with failures", TransferState::finished, 2, true, true, false, Tint::orange, false, retry | reveal},
        {"finished, nothing made", TransferState::finished, 0, false, false, false, Tint::green, false, reveal},
        {"failed, nothing made", TransferState::failed, 1, true, false, false, Tint::red, false, retry},
        {"failed after making items", TransferState::failed, 1, false, true, false, Tint::red, false, reveal},
        {"cancelled, nothing made", TransferState::cancelled, 0, false, false, false, Tint::secondary, false, 0},
        {"cancelled after making items", TransferState::cancelled, 0, false, true, false, Tint::secondary, false,
         reveal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = std::make_shared<ShownJob>();
        job->current = c.state;
        job->failures = c.failures;
        job->retries = c.retries;
        // Known in each case, also for states without a bar, so a hidden bar comes from the state
        // and not from a missing fraction.
        job->fraction = 0.4;
        if (c.created)
            job->created = {URL::fileURL("/tmp/made")};
        TransferRowView row(job);
        // The row was constructed before this closure was set, so the update() below is what
        // brings its answer to the Next button. Orders other than next are refused, which keeps
        // them out of the result.
        row.canOrder = [&](QueueJob& asked, TransferOrder order) {
            EXPECT_EQ(&asked, job.get());
            return c.queueAllowsNext && order == TransferOrder::next;
        };
        row.update();
        EXPECT_EQ(row.icon()->tint(), colour(c.tint, row.palette()));
        EXPECT_EQ(!row.progress()->isHidden(), c.bar);
        EXPECT_EQ(shownButtons(row), c.buttons);
    }
}

// Pause and resume share one button, so the test clicks it twice with a state change between. Stop
// and retry go to the job itself, while next and reveal leave the row through its closures.
TEST(TransferRowView, PauseBecomesResumeAndEachButtonReachesTheJob)
{
    auto job = std::make_shared<ShownJob>();
    job->current = TransferState::running;
    job->fraction = 0.4;
    std::vector<TransferOrder> orders;
    std::vector<QueueJob*> revealed;
    TransferRowView row(job);
    row.canOrder = [](QueueJob&, TransferOrder) { return true; };
    row.onOrder = [&](QueueJob&, TransferOrder order) { orders.push_back(order); };
    row.onReveal = [&](QueueJob& shown) { revealed.push_back(&shown); };
    row.update();
    EXPECT_EQ(row.pauseButton()->toolTip(), "Pause");
    EXPECT_EQ(row.pauseButton()->property("symbol").toString(), "pause.circle.fill");
    // The bar counts in thousandths: 0.4 × 1000 = 400.
    EXPECT_EQ(row.progress()->value(), 400);
    EXPECT_NE(row.progress()->maximum(), 0) << "a known fraction is a determinate bar";

    row.pauseButton()->click();
    EXPECT_EQ(job->pauses, 1);
    // The test moves the fake job to paused itself; the tooltip, accessible name and symbol follow
    // at the next update().
    job->current = TransferState::paused;
    row.update();
    EXPECT_EQ(row.pauseButton()->toolTip(), "Resume");
    EXPECT_EQ(row.pauseButton()->accessibleName(), "Resume");
    EXPECT_EQ(row.pauseButton()->property("symbol").toString(), "play.circle.fill");
    EXPECT_EQ(row.icon()->tint(), SystemColors::secondaryLabel(row.palette()));
    EXPECT_FALSE(row.progress()->isHidden());
    row.pauseButton()->click();
    EXPECT_EQ(job->resumes, 1);
    // Still 1: the second click on the same button went to resume and not to pause again.
    EXPECT_EQ(job->pauses, 1);

    row.cancelButton()->click();
    EXPECT_EQ(job->cancels, 1);
    // A paused job's row keeps Retry hidden, but click() needs an enabled button, not a visible
    // one, so the wiring can be tested without changing the state. The same goes for Reveal below.
    row.retryButton()->click();
    EXPECT_EQ(job->retried, 1);
    row.nextButton()->click();
    EXPECT_EQ(orders, std::vector {TransferOrder::next});
    row.revealButton()->click();
    EXPECT_EQ(revealed, std::vector<QueueJob*> {job.get()});
}

// The job starts without a fraction. A QProgressBar whose minimum and maximum are both 0 draws a
// busy bar, so the row has to restore a real range once a fraction arrives.
TEST(TransferRowView, AnUnknownFractionAnimatesUntilOneArrives)
{
    auto job = std::make_shared<ShownJob>();
    job->current = TransferState::scanning;
    TransferRowView row(job);
    EXPECT_EQ(row.progress()->maximum(), 0) << "the style's busy bar";
    job->fraction = 0.25;
    job->current = TransferState::running;
    row.update();
    EXPECT_GT(row.progress()->maximum(), 0);
    // Stated relative to the range: with a maximum of 1000, a fraction of 0.25 gives 250.
    EXPECT_EQ(row.progress()->value(), row.progress()->maximum() / 4);
}

// Pixels of the status line drawn reddish, and drawn grey (the secondary text colour).
struct Ink {
    int red = 0;
    int grey = 0;
};

// Renders the widget and sorts its pixels by colour, because the text alone does not tell which
// part is drawn red. Pixels that are neither clearly red nor nearly neutral are left out of both
// counts.
Ink inkOf(TransferTextLine& line)
{
    const QImage image = line.grab().toImage();
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            const QColor back = line.palette().color(QPalette::Window);
            // Skips the background and the faintest edges of the letters, by the summed distance
            // over the three channels. On white, (240, 240, 240) is 45 away and skipped, while
            // (200, 200, 200) is 165 away and counted.
            if (std::abs(pixel.red() - back.red()) + std::abs(pixel.green() - back.green())
                    + std::abs(pixel.blue() - back.blue()) < 60)
                continue;
            // Red must lead the stronger of the other channels by more than 40. (220, 60, 50)
            // leads by 160 and is red; (150, 120, 120) leads by 30, too little for red, and
            // differs by too much for grey.
            if (pixel.red() - std::max(pixel.green(), pixel.blue()) > 40)
                ++ink.red;
            else if (std::abs(pixel.red() - pixel.green()) < 25 && std::abs(pixel.red() - pixel.blue()) < 25)
                ++ink.grey;
        }
    }
    return ink;
}

TEST(TransferRowView, TheStatusLineIsRedWhereItReportsFailures)
{
    auto job = std::make_shared<ShownJob>();
    job->current = TransferState::finished;
    job->failures = 2;
    // The phrase comes from TransferFormat, as in a real status, and has words on both sides, so
    // that one line must hold both colours.
    job->status = QStringLiteral("Done · ") + TransferFormat::failed(2) + QStringLiteral(" · 1 skipped");
    job->summary = QStringLiteral("a — Permission denied\nb — Permission denied");
    TransferRowView row(job);
    row.resize(360, 52);
    row.show();
    // Lets the pending show and layout events run, so the line has its final size before it is
    // grabbed.
    QApplication::processEvents();
    TransferTextLine& status = *row.statusLabel();
    EXPECT_EQ(status.text(), job->status);
    EXPECT_EQ(status.toolTip(), *job->summary);
    EXPECT_FALSE(status.wordWrap());
    const Ink phrase = inkOf(status);
    EXPECT_GT(phrase.red, 10) << "the failure phrase is red";
    // The words around the phrase are longer than the phrase itself, so grey must outweigh red if
    // only the phrase is coloured.
    EXPECT_GT(phrase.grey, phrase.red) << "the rest is not";

    // A status without the phrase colours nothing.
    job->status = QStringLiteral("Done");
    row.update();
    EXPECT_EQ(inkOf(status).red, 0);
    EXPECT_GT(inkOf(status).grey, 0);

    // A failed job: all of it red, wrapped on up to two lines.
    job->current = TransferState::failed;
    job->status = QStringLiteral("Couldn’t copy “report.pdf” because the disk is full and nothing more fits on it at all");
    row.update();
    QApplication::processEvents();
    EXPECT_TRUE(status.wordWrap());
    EXPECT_GT(status.height(), status.fontMetrics().lineSpacing()) << "two lines";
    const Ink failed = inkOf(status);
    EXPECT_GT(failed.red, 10);
    // Leaves some room for blended letter edges: 500 red pixels allow up to 49 grey ones. The
    // check above guarantees at least 11 red, so the integer division never gives 0 here.
    EXPECT_LT(failed.grey, failed.red / 10);
    EXPECT_EQ(row.icon()->tint(), SystemColors::red());
}

TEST(TransferRowView, TheMenuOffersTheOrdersTheQueueAllows)
{
    auto job = std::make_shared<ShownJob>();
    TransferRowView row(job);
    std::vector<TransferOrder> orders;
    row.onOrder = [&](QueueJob&, TransferOrder order) { orders.push_back(order); };
    // No closure, or nothing allowed: no menu.
    EXPECT_EQ(row.makeMenu(), nullptr);
    row.canOrder = [](QueueJob&, TransferOrder) { return false; };
    EXPECT_EQ(row.makeMenu(), nullptr);

    // The first waiting job may only move down.
    row.canOrder = [](QueueJob&, TransferOrder order) { return order == TransferOrder::later; };
    // The caller owns the menu. It is declared after the row and therefore destroyed before it.
    std::unique_ptr<QMenu> menu(row.makeMenu());
    ASSERT_TRUE(menu);
    QStringList titles;
    QList<bool> enabled;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        enabled << action->isEnabled();
    }
    // Orders that are refused stay listed but disabled, so the positions are fixed and index 2
    // below is Move Down.
    EXPECT_EQ(titles, (QStringList {"Run Next", "Move Up", "Move Down"}));
    EXPECT_EQ(enabled, (QList<bool> {false, false, true}));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(orders, std::vector {TransferOrder::later});
    row.orderSelected(7);
    EXPECT_EQ(orders.size(), 1u) << "a tag that is no order does nothing";
}

// Grabs the same row with and without its separator and compares one line of pixels, so whatever
// else the row draws cancels out.
TEST(TransferRowView, TheSeparatorRunsUnderTheTextColumnOnly)
{
    auto job = std::make_shared<ShownJob>();
    job->current = TransferState::running;
    TransferRowView row(job);
    row.resize(360, 60);
    const QImage with = row.grab().toImage();
    row.setShowsSeparator(false);
    const QImage without = row.grab().toImage();
    const int bottom = with.height() - 1;
    // Looks at the bottom pixel line only; a change higher up in the row does not count.
    const auto differs = [&](int x) { return with.pixel(x, bottom) != without.pixel(x, bottom); };
    EXPECT_FALSE(differs(20)) << "none under the badge";
    EXPECT_FALSE(differs(53));
    // Column 54 is the first one under the text; 53 and 20 lie to its left and must be the same in
    // both images.
    EXPECT_TRUE(differs(54));
    EXPECT_TRUE(differs(300));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A row's sentence too long for its line keeps what tells two items apart (the names' ends) and
// what happened to them; only the middles of the names give way.
TEST(TransferTextLineTest, ALongSentenceCutsTheMiddlesOfItsNamesFirst)
{
    const QFontMetrics metrics(QApplication::font());
    const QString north = QStringLiteral("Quarterly report for the northern region 2026-11.pdf");
    struct Case {
        QString text;
        Qt::TextElideMode elide;
        std::vector<QString> kept;
    };
    // The first two names differ only in their last digits, 2026-11 and 2026-12, so their ends
    // have to survive. These two use ElideRight, which on a plain string would cut off the reason
    // instead. The third has two names, and both give way.
    const Case cases[] = {
        {QStringLiteral("“%1”: Permission denied").arg(north), Qt::ElideRight, {QStringLiteral("2026-11.pdf”: Permission denied"), QStringLiteral("“Qua")}},
        {QStringLiteral("“Quarterly report for the northern region 2026-12.pdf”: No space left on the disk"), Qt::ElideRight,
         {QStringLiteral("2026-12.pdf”: No space left on the disk")}},
        {QStringLiteral("Copying “%1” to “Backups of the year”").arg(north), Qt::ElideMiddle,
         {QStringLiteral("Copying “Qua"), QStringLiteral("-11.pdf” to “"), QStringLiteral(" year”")}},
        {QStringLiteral("Extracted “%1.tar.gz”").arg(north), Qt::ElideMiddle, {QStringLiteral("Extracted “Qua"), QStringLiteral("-11.pdf.tar.gz”")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Three fifths of the full width, so a cut is certain under any font: a sentence of 500
        // pixels gets 300.
        const int width = metrics.horizontalAdvance(c.text) * 3 / 5;
        const QString shown = fittedSentence(c.text, metrics, width, c.elide);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
        EXPECT_LT(shown.size(), c.text.size());
        for (const QString& part : c.kept)
            EXPECT_TRUE(shown.contains(part)) << shown.toStdString() << " lost " << part.toStdString();
    }
    // What fits stays whole; a sentence without names is cut as the line says.
    const QString plain = QStringLiteral("Waiting for another transfer to this disk");
    EXPECT_EQ(fittedSentence(plain, metrics, 10'000, Qt::ElideRight), plain);
    // Without quoted names there is no middle to give up, so the elide mode decides, and
    // ElideRight puts the ellipsis at the end.
    EXPECT_TRUE(fittedSentence(plain, metrics, metrics.horizontalAdvance(plain) / 2, Qt::ElideRight).endsWith(u'…'));
}

// A wrapped status longer than its two lines ends the second in "…" rather than being clipped
// unseen; what fits is shown whole.
TEST(TransferTextLineTest, AWrappedTextTooLongForTwoLinesEndsInAnEllipsis)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const int width = 300;
    const QString reason = QStringLiteral("The connection to the server ended: Connection to files.example.org closed by "
                                          "the remote host after it had been idle for too long");
    // The three texts grow from one line through two full lines to more than two lines can hold;
    // cut says whether words are lost.
    const struct {
        QString text;
        qsizetype lines;
        bool cut;
    } cases[] = {
        {QStringLiteral("Couldn’t copy “a.txt”"), 1, false},
        {QStringLiteral("Couldn’t copy “a.txt”: ") + reason.left(60), 2, false},
        {QStringLiteral("Couldn’t copy “a.txt”: ") + reason, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList lines = TransferTextLine::wrappedLines(c.text, font, width);
        // An assertion, because front() and back() below need a list that is not empty.
        ASSERT_EQ(lines.size(), c.lines);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        // The first line is an unchanged start of the text; only the last one may be shortened.
        EXPECT_TRUE(c.text.startsWith(lines.front()));
        EXPECT_EQ(lines.back().endsWith(u'…'), c.cut) << lines.back().toStdString();
        if (!c.cut) {
            // A break replaces exactly one space, so joining the lines with spaces gives the text
            // back with nothing lost or doubled.
            EXPECT_EQ(lines.join(QLatin1Char(' ')), c.text);
        }
    }
}

// A name already as short as names get is never cut away by the rest of the sentence: the
// words after it give way, whatever the line's mode.
TEST(TransferTextLineTest, AShortNameOutlastsTheWordsAfterIt)
{
    const QFontMetrics metrics(QApplication::font());
    const QString text = QStringLiteral("Partly copied “notes.md” to Documents");
    // Both modes are needed: plain middle elision would cut right into the name, which lies across
    // the middle of this sentence.
    for (const Qt::TextElideMode elide : {Qt::ElideMiddle, Qt::ElideRight}) {
        // Tenths of the full width. The part that must survive has 24 of the 37 characters, about
        // 65%, so at 70% little more than the ellipsis fits after it.
        for (const int part : {9, 8, 7}) {
            const int width = metrics.horizontalAdvance(text) * part / 10;
            const QString shown = fittedSentence(text, metrics, width, elide);
            SCOPED_TRACE(shown.toStdString());
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Partly copied “notes.md”"))) << int(elide) << " " << part;
        }
    }
}

} // namespace
} // namespace vf
