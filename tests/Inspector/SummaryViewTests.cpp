#include "Inspector/BulletRow.h"
#include "Inspector/ShimmerView.h"
#include "Inspector/SummaryView.h"
#include "Inspecting/InspectorColors.h"
#include "PreviewsView/PreviewSpinner.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace vf {
namespace {

// A summarizer whose every run the test drives: it sends the updates and ends the stream.
struct ScriptedSummarizer {
    struct Run {
        URL url;
        Summarizer::Stream::Sender sender;
    };
    std::vector<Run> runs;

    SummaryView::Summarizing summarizing()
    {
        return {[](const URL& url) { return url.pathExtension() != "bin"; },
                [this](const URL& url) {
                    Summarizer::Stream stream;
                    runs.push_back({url, stream.sender()});
                    return stream;
                }};
    }
};

DocumentSummary summary(QString title, QStringList bullets, bool complete = false)
{
    DocumentSummary made;
    made.title = std::move(title);
    made.bullets = std::move(bullets);
    made.isComplete = complete;
    return made;
}

class SummaryCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = URL::fileURL(tree.file("a.txt", "Alpha. Beta."));
        b = URL::fileURL(tree.file("b.txt", "Gamma. Delta."));
        view.resize(260, 300);
        view.QWidget::show();
    }

    // The texts of the body's labels and bullets, in order; the placeholder as "[shimmer]" and a
    // button by its title in brackets.
    std::vector<QString> body() const
    {
        std::vector<QString> texts;
        for (QWidget* row : view.bodyRows()) {
            if (qobject_cast<ShimmerView*>(row))
                texts.push_back(QStringLiteral("[shimmer]"));
            else if (auto* bullet = qobject_cast<BulletRow*>(row))
                texts.push_back(QStringLiteral("• ") + bullet->label()->text());
            else if (auto* label = qobject_cast<QLabel*>(row))
                texts.push_back(label->text());
            else if (auto* button = qobject_cast<QPushButton*>(row))
                texts.push_back(QLatin1Char('[') + button->text() + QLatin1Char(']'));
            else
                texts.push_back(QStringLiteral("[row]"));
        }
        return texts;
    }
    // Shows a document and waits until its cache check is over.
    void select(const std::optional<URL>& url)
    {
        view.setUrl(url);
        ASSERT_TRUE(test::waitUntil([&] { return !view.isBusy(); }));
    }
    // Clicks the button once it shows: one added to the shown card's layout is shown on a later
    // turn of the event loop (the layout queues it).
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        const QPointer<QAbstractButton> shown(button);
        ASSERT_TRUE(test::waitUntil([&] { return shown && shown->isVisibleTo(&view); }));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Runs the event loop until the run's updates so far have reached the card.
    // The card reads the file's version on a thread of its own before it takes the stream's
    // updates: that read ends first, then what it queued here.
    static void settle()
    {
        ASSERT_TRUE(test::backgroundSettled());
        ASSERT_TRUE(test::drainQueued(3));
    }

    test::TempTree tree;
    URL a;
    URL b;
    ScriptedSummarizer script;
    SummaryView view {nullptr, script.summarizing(), [] { return false; }};
    const QString prompt = QStringLiteral("Pull out the key sentences of this document.");
};

// Without a model: the prompt and its button; a click shows the placeholder and "Reading…"
// without any control; an update with a status shows that status instead, even with bullets;
// the end shows the bullets, "Key sentences" with the note below, and "Summarize Again".
TEST_F(SummaryCard, PromptThenReadingThenBulletsCaptionedKeySentences)
{
    select(a);
    EXPECT_TRUE(view.isVisibleTo(nullptr) || view.isVisible());
    EXPECT_EQ(view.heading()->text(), QStringLiteral("Summary"));
    EXPECT_GE(view.heading()->width(), view.heading()->sizeHint().width());
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
    EXPECT_FALSE(view.accessory()->isVisibleTo(&view));

    click(view.bodyButton());
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].url, a);
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("[shimmer]"), QStringLiteral("Reading…")}));
    EXPECT_TRUE(view.spinner()->isAnimating());
    EXPECT_EQ(view.bodyButton(), nullptr);
    EXPECT_FALSE(view.accessory()->isVisibleTo(&view));

    // A title alone is still the placeholder; a status is its caption, bullets or not.
    script.runs[0].sender.yield(summary(QStringLiteral("Alpha"), {}));
    settle();
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("[shimmer]"), QStringLiteral("Reading…")}));
    DocumentSummary reading = summary(QStringLiteral("Alpha"), {QStringLiteral("Alpha.")});
    reading.status = QStringLiteral("Reading part 2 of 3…");
    script.runs[0].sender.yield(reading);
    settle();
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("[shimmer]"), QStringLiteral("Reading part 2 of 3…")}));
    // A partial summary has no caption.
    script.runs[0].sender.yield(summary(QStringLiteral("Alpha"), {QStringLiteral("Alpha.")}));
    settle();
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("Alpha"), QStringLiteral("• Alpha.")}));

    DocumentSummary last = summary(QStringLiteral("Alpha"), {QStringLiteral("Alpha."), QStringLiteral("Beta.")});
    last.note = QStringLiteral("Summarised from the beginning of the document");
    script.runs[0].sender.yield(last);
    script.runs[0].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::done; }));
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("Alpha"), QStringLiteral("• Alpha."), QStringLiteral("• Beta."),
                                             QStringLiteral("Key sentences\nSummarised from the beginning of the document")}));
    EXPECT_TRUE(view.accessory()->isVisibleTo(&view));
    EXPECT_EQ(view.accessory()->toolTip(), QStringLiteral("Summarize Again"));
    EXPECT_FALSE(view.spinner()->isAnimating());
    EXPECT_TRUE(view.state().summary->isComplete);
}

// A finished summary comes back without a click when its document is shown again, until the file
// changes; "Summarize Again" reads anew and replaces the cached one.
TEST_F(SummaryCard, ReselectingShowsTheFinishedSummaryUntilTheFileChanges)
{
    select(a);
    click(view.bodyButton());
    script.runs[0].sender.yield(summary(QString(), {QStringLiteral("First.")}, true));
    script.runs[0].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::done; }));
    // Neither title nor bullets but the caption: only the caption.
    select(b);
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
    select(a);
    EXPECT_EQ(view.state().kind, SummaryView::State::Kind::done);
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("• First."), QStringLiteral("Key sentences")}));
    EXPECT_TRUE(view.accessory()->isVisibleTo(&view));
    EXPECT_EQ(script.runs.size(), 1u);

    click(view.accessory());
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("[shimmer]"), QStringLiteral("Reading…")}));
    script.runs[1].sender.yield(summary(QString(), {QStringLiteral("Second.")}));
    script.runs[1].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::done; }));
    select(b);
    select(a);
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("• Second."), QStringLiteral("Key sentences")}));

    // Another modification time: the prompt again.
    struct stat facts {};
    ASSERT_EQ(::stat(a.path().c_str(), &facts), 0);
    struct utimbuf times {facts.st_atime, facts.st_mtime - 100};
    ASSERT_EQ(::utime(a.path().c_str(), &times), 0);
    select(b);
    select(a);
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
}

// Two saves in one clock tick keep the modification time: the size tells the versions apart.
TEST_F(SummaryCard, TheCacheKeyTellsVersionsOfOneModificationTimeApartBySize)
{
    const SummaryView::CacheKey before = SummaryView::CacheKey::readNow(a);
    struct stat facts {};
    ASSERT_EQ(::stat(a.path().c_str(), &facts), 0);
    tree.file("a.txt", "Alpha. Beta. Gamma.");
    struct utimbuf times {facts.st_atime, facts.st_mtime};
    ASSERT_EQ(::utime(a.path().c_str(), &times), 0);
    const SummaryView::CacheKey after = SummaryView::CacheKey::readNow(a);
    EXPECT_EQ(before.modifiedNanoseconds.has_value(), true);
    EXPECT_EQ(before.path, after.path);
    EXPECT_NE(before, after);
    const SummaryView::CacheKey missing = SummaryView::CacheKey::readNow(URL::fileURL(tree.path("gone.txt")));
    EXPECT_FALSE(missing.modifiedNanoseconds);
    EXPECT_EQ(missing, SummaryView::CacheKey::readNow(URL::fileURL(tree.path("gone.txt"))));
}

// A → B → A within one turn of the event loop: the first run for A goes on sending and ends, yet
// neither the card nor the cache takes its partial summary.
TEST_F(SummaryCard, ARunSupersededWithinOneTurnNeverCachesItsPartialSummary)
{
    select(a);
    click(view.bodyButton());
    Summarizer::Stream::Sender first = script.runs[0].sender;
    first.yield(summary(QString(), {QStringLiteral("Partial.")}));
    settle();
    ASSERT_EQ(body(), (std::vector<QString> {QStringLiteral("• Partial.")}));
    view.setUrl(b);
    view.setUrl(a);
    first.yield(summary(QString(), {QStringLiteral("Partial."), QStringLiteral("More.")}));
    first.finish();
    ASSERT_TRUE(test::waitUntil([&] { return !view.isBusy(); }));
    settle();
    EXPECT_EQ(view.state().kind, SummaryView::State::Kind::idle);
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
    EXPECT_EQ(SummaryView::cache().count(SummaryView::CacheKey::readNow(a)), 0u);
    // The superseded stream was stopped for its producer too.
    EXPECT_TRUE(first.token().isCancelled());
}

// Another document while a summary streams: its later updates and its end change nothing there.
TEST_F(SummaryCard, AnotherDocumentWhileStreamingIgnoresTheOldRun)
{
    select(a);
    click(view.bodyButton());
    select(b);
    script.runs[0].sender.yield(summary(QString(), {QStringLiteral("From A.")}, true));
    script.runs[0].sender.finish();
    settle();
    EXPECT_EQ(view.url(), std::optional(b));
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
}

// The same document again keeps the running summary; none or a file without text hides the card.
TEST_F(SummaryCard, TheSameDocumentKeepsItsRunAndNoTextHidesTheCard)
{
    select(a);
    click(view.bodyButton());
    view.setUrl(a);
    script.runs[0].sender.yield(summary(QString(), {QStringLiteral("Kept.")}));
    script.runs[0].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::done; }));
    EXPECT_EQ(body(), (std::vector<QString> {QStringLiteral("• Kept."), QStringLiteral("Key sentences")}));
    for (const std::optional<URL>& hidden : {std::optional(URL::fileURL(tree.file("c.bin", "x"))), std::optional<URL>()}) {
        select(hidden);
        EXPECT_EQ(view.state().kind, SummaryView::State::Kind::unsupported);
        EXPECT_FALSE(view.isVisible());
        EXPECT_TRUE(body().empty());
        select(a);
        EXPECT_TRUE(view.isVisible());
    }
}

// A stream that ends without a single update gives the prompt back.
TEST_F(SummaryCard, ARunEndingWithoutAnUpdateReturnsToThePrompt)
{
    select(a);
    click(view.bodyButton());
    script.runs[0].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::idle; }));
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
    EXPECT_FALSE(view.spinner()->isAnimating());
}

// No readable text ends in the warning without "Try Again"; another failure offers it, and it
// starts a new run.
TEST_F(SummaryCard, FailuresShowTheirMessageAndRetryUnlessTheFileHasNoText)
{
    struct Case {
        std::exception_ptr error;
        QString message;
        bool canRetry;
    };
    class Refused final : public Error {
    public:
        QString message() const override { return QStringLiteral("The reader stopped."); }
    };
    const std::vector<Case> cases {{std::make_exception_ptr(SummaryError()), QStringLiteral("There’s no readable text in this file."), false},
                                   {std::make_exception_ptr(Refused()), QStringLiteral("The reader stopped."), true}};
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.message.toStdString());
        script.runs.clear();
        select(std::nullopt);
        select(a);
        click(view.bodyButton());
        script.runs[0].sender.finish(failure.error);
        ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::failed; }));
        EXPECT_EQ(view.state().message, failure.message);
        ASSERT_EQ(view.bodyRows().size(), 1u);
        const QLabel* message = view.bodyRows()[0]->findChildren<QLabel*>().back();
        EXPECT_EQ(message->text(), failure.message);
        QPushButton* retry = view.bodyButton();
        EXPECT_EQ(retry != nullptr, failure.canRetry);
        if (!retry)
            continue;
        EXPECT_EQ(retry->text(), QStringLiteral("Try Again"));
        click(retry);
        EXPECT_EQ(script.runs.size(), 2u);
        EXPECT_EQ(view.state().kind, SummaryView::State::Kind::working);
    }
}

// Another appearance recolours the heading and the rows, keeping what the card shows.
TEST_F(SummaryCard, AnotherAppearanceRecoloursTheHeadingAndTheRows)
{
    select(a);
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(200, 30, 30));
    view.setPalette(palette);
    EXPECT_EQ(view.heading()->palette().color(QPalette::WindowText).red(), 200);
    EXPECT_EQ(body(), (std::vector<QString> {prompt, QStringLiteral("[Summarize]")}));
    EXPECT_EQ(view.bodyRows().front()->palette().color(QPalette::WindowText),
              InspectorColors::secondary(ThemeStyle::appearance(), view.palette()));
}

// A card 90 wide wraps its labels at 80 and its bullets at 66.
TEST_F(SummaryCard, ANarrowCardWrapsLabelsAtEightyAndBulletsAtSixtySix)
{
    select(a);
    click(view.bodyButton());
    script.runs[0].sender.yield(summary(QStringLiteral("Title"), {QStringLiteral("One."), QStringLiteral("Two.")}, true));
    script.runs[0].sender.finish();
    ASSERT_TRUE(test::waitUntil([&] { return view.state().kind == SummaryView::State::Kind::done; }));
    view.resize(90, 300);
    std::vector<int> widths;
    for (QWidget* row : view.bodyRows())
        widths.push_back(SummaryView::wrapWidth(*row));
    EXPECT_EQ(widths, (std::vector<int> {80, 66, 66, 80}));
}

} // namespace
} // namespace vf
