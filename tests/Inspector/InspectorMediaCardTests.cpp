/*
 * Tests how media facts that are read asynchronously reach the inspector's media card and its
 * information rows. HeldReads supplies a reader whose reads stay open until the test answers them,
 * so a test can decide what happens between a request and its facts: the same file again, a newer
 * version or another selection. Effects of an answer are waited for, not expected at once. The
 * last test swaps in the real reader and follows a tagged photo through to the clipboard and the
 * maps link.
 */
#include "Desktop/Clipboard.h"
#include "Inspecting/InspectedEntries.h"
#include "Inspecting/TaggedPhoto.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using test::InspectedEntry;
using Texts = std::vector<std::pair<QString, QString>>;

// Reads the test answers one by one.
struct HeldReads {
    // The test and the waiting coroutine share the answer, so it lives until both have let go.
    // Each Held makes its own OneShot through the default initializer, which is why read() fills
    // in the URL alone.
    struct Held {
        URL url;
        std::shared_ptr<OneShot<MediaDetails>> answer = std::make_shared<OneShot<MediaDetails>>();
    };
    // In the order the reads were asked for, and never shortened: the size is the number of reads
    // begun so far, and reads[1] is the second one.
    std::vector<Held> reads;

    // Takes the pointer by value, so the coroutine frame holds its own share. A reference into
    // reads would dangle once a later push_back moved the vector's elements.
    static QCoro::Task<MediaDetails> wait(std::shared_ptr<OneShot<MediaDetails>> answer)
    {
        co_return co_await OneShot<MediaDetails>::wait(answer);
    }
    InspectorMediaDetails::Read read()
    {
        // A plain lambda that returns wait's task, not a coroutine itself: the read is recorded at
        // the moment of the call, and no capture is needed after a suspension. It keeps a pointer
        // to this object, which must therefore stay in place as long as the reader is in use.
        return [this](URL url, std::optional<QMimeType>, CancelToken) {
            reads.push_back({std::move(url)});
            return wait(reads.back().answer);
        };
    }
    // Goes over reads the test has answered already as well, so a second answer to the same
    // OneShot must do no harm.
    void answerAll()
    {
        for (Held& held : reads)
            held.answer->answer(MediaDetails {});
    }
};

// An exposure of 0.004 seconds is 1/250, which gives the "1/250 s" the tests expect. The
// dimensions go to the information rows and the rest to the media card, so one answer reaches
// both.
MediaDetails photoDetails(std::optional<MediaLocation> location)
{
    MediaDetails details;
    details.basic.width = 4032;
    details.basic.height = 3024;
    details.photo.emplace();
    details.photo->exposure = 0.004;
    details.photo->location = location;
    return details;
}

// A card's rows as title and text; a coordinates view by its coordinates.
Texts texts(const InspectorRows& rows)
{
    // A value of any other kind still gets an entry, with empty text, so the count and positions
    // match the rows shown.
    Texts shown;
    for (const auto& [title, value] : rows.shown()) {
        if (auto* label = qobject_cast<const QLabel*>(value))
            shown.emplace_back(title, label->text());
        else if (auto* position = qobject_cast<const InspectorCoordinatesView*>(value))
            shown.emplace_back(title, position->text()->text());
        else
            shown.emplace_back(title, QString());
    }
    return shown;
}

// For checks of which rows there are and in what order, where their values don't matter.
std::vector<QString> titles(const InspectorRows& rows)
{
    std::vector<QString> shown;
    for (const auto& [title, value] : rows.shown())
        shown.push_back(title);
    return shown;
}

class InspectorMediaCardTests : public test::EnglishLocaleTest {
protected:
    test::TempTree tree;
    UserDefaults defaults {QString::fromStdString(tree.path("defaults"))};
    NotificationCenter notifications;
    Clipboard clipboard {QApplication::clipboard(), notifications};
    HeldReads held;
    std::vector<QUrl> opened;
    // Declared last and so destroyed first: the reader and the opener given to it point into held
    // and opened, which must still exist until it is gone.
    InspectorViewController inspector {nullptr, [](std::function<void()>) {}};

    void SetUp() override
    {
        test::EnglishLocaleTest::SetUp();
        inspector.resize(260, 700);
        inspector.QWidget::show();
        inspector.setDefaults(defaults);
    }
    void TearDown() override
    {
        // Reads left open are answered while the inspector still exists, and the queue is then
        // drained so that their coroutines can finish. A read left waiting would keep its frame.
        held.answerAll();
        test::drainQueued(3);
        test::EnglishLocaleTest::TearDown();
    }
    void giveReader(InspectorMediaDetails::Read read)
    {
        inspector.setMediaReader(CopyProviders(), std::move(read), clipboard,
                                 [this](const QUrl& url) { opened.push_back(url); });
    }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }
    bool mediaShown() const { return inspector.mediaCard()->isVisibleTo(&inspector); }
    // Counts over the whole test, so the second read is started(2). Extra reads pass here too; a
    // test that allows no more compares the size itself.
    bool started(std::size_t count)
    {
        return test::waitUntil([&] { return held.reads.size() >= count; });
    }
};

// Only describes a JPEG and creates no file. A different size for the same path makes it pass for
// a new version, as with 5000 and then 6000 below.
FileEntry photo(const std::string& path, std::int64_t size = 5000)
{
    return InspectedEntry {.path = path, .size = size, .allocated = 8192, .kind = "JPEG image", .mime = "image/jpeg"}
        .make();
}

TEST_F(InspectorMediaCardTests, AnUnchangedPhotoShownTwiceIsReadOnceAndKeepsItsPositionView)
{
    giveReader(held.read());
    const FileEntry a = photo(tree.path("a.jpg"));
    show({a});
    EXPECT_FALSE(mediaShown());
    // Shown a second time while no facts have come yet; the count of one read further down covers
    // this repeat too.
    show({a});
    ASSERT_TRUE(started(1));
    held.reads[0].answer->answer(photoDetails(MediaLocation::make(52.520008, 13.404954)));
    ASSERT_TRUE(test::waitUntil([&] { return mediaShown(); }));
    EXPECT_EQ(texts(*inspector.mediaRows()),
              (Texts {{"Exposure", "1/250 s"}, {"GPS coordinates", "52.520008, 13.404954"}}));
    // A QPointer turns null when its object is deleted, so it can tell the kept view from a new
    // one that happens to get the same address.
    const QPointer<InspectorCoordinatesView> position = inspector.media()->coordinatesView();
    ASSERT_TRUE(position);

    // The window refreshes the same file: no read, the same position view.
    show({a});
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(held.reads.size(), 1u);
    EXPECT_TRUE(mediaShown());
    EXPECT_EQ(inspector.media()->coordinatesView(), position.data());
    EXPECT_TRUE(position);

    // A new version without a position: read again, and the GPS row and its view go.
    show({photo(tree.path("a.jpg"), 6000)});
    // The old facts go as soon as the new version is shown, before its read has been answered.
    EXPECT_FALSE(mediaShown());
    ASSERT_TRUE(started(2));
    held.reads[1].answer->answer(photoDetails(std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return mediaShown(); }));
    EXPECT_EQ(texts(*inspector.mediaRows()), (Texts {{"Exposure", "1/250 s"}}));
    EXPECT_EQ(inspector.media()->coordinatesView(), nullptr);
    // The card gives up the view at once, but the widget may be deleted later through the event
    // queue, so events run before the pointer is checked.
    EXPECT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(position);
}

TEST_F(InspectorMediaCardTests, LateDimensionsGoAfterTheSizeRowsOnce)
{
    giveReader(held.read());
    const FileEntry a = photo(tree.path("a.jpg"));
    show({a});
    const std::vector<QString> before {"Size on disk", "Logical size", "Created", "Modified", "Where"};
    EXPECT_EQ(titles(*inspector.informationRows()), before);
    // Kept to show that the late row is inserted among the existing ones: rebuilding the list
    // would put another widget here.
    const QWidget* whereLine = inspector.informationRows()->shown().back().second;
    ASSERT_TRUE(started(1));
    held.reads[0].answer->answer(photoDetails(std::nullopt));
    const std::vector<QString> after {"Size on disk", "Logical size", "Dimensions", "Created", "Modified", "Where"};
    ASSERT_TRUE(test::waitUntil([&] { return titles(*inspector.informationRows()) == after; }));
    EXPECT_EQ(texts(*inspector.informationRows())[2].second, QStringLiteral("4032 × 3024"));
    // The rows around it are the same views.
    EXPECT_EQ(inspector.informationRows()->shown().back().second, whereLine);
    // Shown again, the card is made with the Dimensions row in its place, not a second one.
    show({a});
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(titles(*inspector.informationRows()), after);
}

TEST_F(InspectorMediaCardTests, FactsArrivingAfterAnotherSelectionChangeNothing)
{
    giveReader(held.read());
    const FileEntry a = photo(tree.path("a.jpg"));
    tree.file("b.txt", "text\n");
    const FileEntry b = InspectedEntry {.path = tree.path("b.txt"), .size = 5, .allocated = 4096}.make();
    // The second case still contains the photo: facts read for it alone must not appear once it is
    // one of several items.
    const struct {
        const char* name;
        std::vector<FileEntry> next;
    } cases[] = {{"another file", {b}}, {"several items", {a, b}}, {"nothing", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another file first, so that every round selects the photo anew.
        show({b});
        show({a});
        // Reads add up over the rounds, so the target is relative. It is taken after show and
        // relies on the read beginning only later, once events run.
        const std::size_t read = held.reads.size() + 1;
        ASSERT_TRUE(started(read));
        show(c.next);
        // Several items have their sizes summed first: their rows settle before the late facts.
        ASSERT_TRUE(test::waitUntil([&] { return !inspector.isSumming(); }));
        EXPECT_TRUE(test::drainQueued(3));
        const std::vector<QString> shown = titles(*inspector.informationRows());
        // The answer carries both a position and dimensions, so accepting it by mistake would show
        // in the media card or as an extra information row.
        held.reads.back().answer->answer(photoDetails(MediaLocation::make(1, 2)));
        EXPECT_TRUE(test::drainQueued(3));
        EXPECT_FALSE(mediaShown());
        EXPECT_EQ(titles(*inspector.informationRows()), shown);
    }
}

// The real reader over a JPEG tagged by exiftool, in English and under a German C library and
// Qt locale: the position keeps its points, the other rows follow the user's locale, and Copy
// Coordinates leaves only the coordinates on the clipboard.
TEST_F(InspectorMediaCardTests, ATaggedPhotosPositionShowsAndCopiesInEveryLocale)
{
    if (!test::hasExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    tree.folder("locales");
    const std::string path = test::taggedPhoto(tree);
    ASSERT_FALSE(path.empty());
    // The function handed in returns empty details, so the exposure, aperture and position
    // expected below can't come from it.
    giveReader(InspectorMediaDetails::reader(
        [](URL, std::optional<QMimeType>, CancelToken) -> QCoro::Task<MediaDetails> { co_return MediaDetails {}; }));
    const std::optional<std::string> locales = test::germanLocales(tree);
    const struct {
        const char* name;
        bool german;
        const char* aperture;
    } cases[] = {{"English", false, "ƒ/1.8"}, {"German", true, "ƒ/1,8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<test::GermanScope> german;
        if (c.german) {
            // The English round has already run by now, so a machine without the German locale
            // still gets those checks before the skip.
            if (!locales)
                GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
            german = std::make_unique<test::GermanScope>(*locales);
            if (!german->active)
                GTEST_SKIP() << "the C library does not take the private de_DE.UTF-8";
        }
        show({});
        // The German round states 1001 bytes and the English one 1000. The photo thus counts as
        // changed and is read again, instead of keeping texts made under the other locale.
        show({photo(path, 1000 + (c.german ? 1 : 0))});
        ASSERT_TRUE(test::waitUntil([&] { return mediaShown(); }));
        EXPECT_EQ(texts(*inspector.mediaRows()), (Texts {{"Exposure", "1/250 s"},
                                                         {"Aperture", QString::fromUtf8(c.aperture)},
                                                         {"GPS coordinates", "52.520008, 13.404954"}}));
        EXPECT_EQ(texts(*inspector.informationRows())[2], (std::pair<QString, QString>("Dimensions", "32 × 24")));

        // Put back in every round: otherwise the German round would find the same coordinates left
        // by the English one and pass even if its button copied nothing.
        auto* earlier = new QMimeData;
        earlier->setText(QStringLiteral("earlier"));
        earlier->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/earlier"))});
        QApplication::clipboard()->setMimeData(earlier);
        InspectorCoordinatesView* position = inspector.media()->coordinatesView();
        ASSERT_NE(position, nullptr);
        position->copyButton()->click();
        const QMimeData* now = QApplication::clipboard()->mimeData();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->text(), QStringLiteral("52.520008, 13.404954"));
        EXPECT_FALSE(now->hasUrls());
        position->mapsButton()->click();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), MediaLocation::make(52.520008, 13.404954)->mapsURL());
    }
}

} // namespace
} // namespace vf
