/*
 * Drives a real ModelPreviewView in a window of its own and compares what its page reports with
 * known models. The path goes from a file on disk through the view to a script viewer in the web
 * page, and the tests read that viewer's state back by running scripts in the same world. Loading
 * is asynchronous, so a test first waits for a sign of progress, such as a drawn frame or a
 * message view, and checks values after that. Models come from the fixtures folder or are built
 * byte by byte in a temporary tree that goes away with the test.
 */
#include "PreviewWebView/ModelPreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"
#include "WebHostFixture.h"
#include "WindowSheets/ElidedLabel.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace vf {
namespace {

// The initializer registers the environment while globals are being set up, which is before the
// tests run. GoogleTest takes ownership of the pointer, so nothing here may delete it.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

using namespace std::chrono_literals;
using Format = ModelDocument::Format;

constexpr char fixtures[] = VF_MODEL_FIXTURES;
// What admesh reports for the fixtures' part: 64 facets in a 20 × 20 × 10 box.
const QString partLabel = QStringLiteral("Triangles: 64 · Bounds (file units): 20 × 20 × 10");

// The view in a window of its own, as a preview window holds it.
struct Shown {
    explicit Shown(const std::string& path, Format format = Format::stl,
                   PreviewWebPage::TimeLimit timeLimit = &PreviewWebPage::usualTimeLimit)
    {
        // The view is created as a child of the window and sized to it before the window is shown,
        // so it is laid out at 480 × 360 from the start. Being its child, it is also deleted with
        // the window.
        window.resize(480, 360);
        view = new ModelPreviewView(URL::fileURL(path), format, std::move(timeLimit), &window);
        view->resize(window.size());
        window.show();
    }
    // Runs a script of ours in the viewer's world and waits for its answer.
    QVariant evaluate(const QString& script)
    {
        // The view has no web view until its page is made, and none after a failure or a stop. The
        // answer is then an invalid QVariant, which reads as an empty string or 0.
        QWebEngineView* web = view->web();
        if (!web)
            return {};
        // The optional tells "no answer yet" from an answer that is itself null or undefined,
        // which arrives as an invalid QVariant. The callback runs from the event loop, so the wait
        // has to keep events moving.
        std::optional<QVariant> answer;
        web->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                   [&answer](const QVariant& value) { answer = value; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(QVariant());
    }
    // Without an output element the script gives null, which becomes an empty string here instead
    // of a script error.
    QString label() { return evaluate(QStringLiteral("document.querySelector('output')?.textContent ?? null")).toString(); }
    int viewer(const char* counter)
    {
        // Counts of the renderer start at 0, so -1 marks a page whose renderer does not exist yet.
        // A check for 0 therefore also proves that the renderer is there, provided the view has
        // its web view.
        return evaluate(QStringLiteral("globalThis.VellFilesModel?.renderer?.%1 ?? -1").arg(QLatin1String(counter))).toInt();
    }
    // True once the viewer drew its first frame.
    bool drawn() { return test::waitUntil([&] { return view->web() && viewer("frames") > 0; }, 30s); }
    QString message() const { return view->messageView() ? view->messageView()->text() : QString(); }

    // Owns the view as its parent. A test that moves the view to another parent takes over the
    // duty of seeing it deleted.
    QWidget window;
    ModelPreviewView* view;
};

class ModelPreviews : public ::testing::Test {
protected:
    std::string zipped(const std::string& name)
    {
        // Zipping from inside the folder makes entry names start at the archive's root, as in
        // _rels/.rels, which is where a 3MF reader looks for them. The files under name.d must be
        // written before this call, and the archive lands beside that folder. The paths stand in
        // single quotes, so they must not contain one.
        const std::string script = "cd '" + tree.path(name + ".d") + "' && zip -q -X -r '../" + name + "' .";
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }
    test::TempTree tree;
};

// A binary STL of `count` triangles whose header begins like an ASCII one.
std::string binaryNamedSolid(int count)
{
    // Binary STL is an 80-byte header, a 4-byte count and 50 bytes per triangle: a 12-byte normal,
    // 36 bytes of corners and a 2-byte attribute. For 3 triangles that makes 84 + 150 = 234 bytes.
    // The zero fill serves as normals and attributes.
    std::string bytes(84 + 50 * count, '\0');
    // Ten bytes leave out the literal's closing zero, and the rest of the header stays zero.
    std::memcpy(bytes.data(), "solid trap", 10);
    std::memcpy(bytes.data() + 80, &count, 4);
    for (int t = 0; t < count; ++t) {
        // The corners are (0, 0, 0), (1, 0, 0) and (0, 2, t + 1). The last triangle is the
        // tallest, so the box is 1 × 2 × count, and a reader that skips a triangle at the end
        // reports a smaller height.
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 2, float(t + 1)};
        // The 12 steps over the normal at the start of the record.
        std::memcpy(bytes.data() + 84 + 50 * t + 12, corners, sizeof corners);
    }
    return bytes;
}

constexpr char rels[] = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                        R"(<Relationship Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel" Target="/3D/3dmodel.model" Id="r"/>)"
                        R"(</Relationships>)";
// One triangle placed twice by components, once from another part, the whole item scaled by 2.
constexpr char assembly[] = R"(<?xml version="1.0"?>
<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"><resources>
<object id="1"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/></vertices>
<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object>
<object id="2"><components><component objectid="1" transform="1 0 0 0 1 0 0 0 1 10 0 0"/><component objectid="5" p:path="/3D/other.model"/></components></object>
</resources><build><item objectid="2" transform="2 0 0 0 2 0 0 0 2 0 0 0"/></build></model>)";
// Its build is empty, so this triangle counts solely through the component in the assembly that
// names it. Object 1 moved by 10 covers x 10 to 11 and y 0 to 1; this one covers y 0 to 1 and z 0
// to 3. Together they span 11 × 1 × 3, and the item's scale of 2 makes 22 × 2 × 6.
constexpr char other[] = R"(<?xml version="1.0"?>
<model xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="5"><mesh>
<vertices><vertex x="0" y="0" z="0"/><vertex x="0" y="0" z="3"/><vertex x="0" y="1" z="0"/></vertices>
<triangles><triangle v1="0" v2="1" v3="2"/></triangles></mesh></object></resources><build/></model>)";

// Each file runs through the same steps in a fresh window, and the label the viewer writes is
// compared whole, so both the count and the three measures must be right.
TEST_F(ModelPreviews, TheViewerCountsAndMeasuresWhatTheFileHolds)
{
    tree.file("trap.stl", binaryNamedSolid(3));
    tree.file("one.stl", "solid one\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 4 0 0\nvertex 0 5 6\n"
                         "endloop\nendfacet\nendsolid one\n");
    tree.file("assembly.3mf.d/_rels/.rels", rels);
    tree.file("assembly.3mf.d/3D/3dmodel.model", assembly);
    tree.file("assembly.3mf.d/3D/other.model", other);
    tree.file("broken.3mf.d/_rels/.rels", rels);
    tree.file("broken.3mf.d/3D/3dmodel.model", "<model><resources>");
    struct Case {
        std::string path;
        Format format;
        QString label;   // empty: the viewer could not start
    };
    // The file trap.stl starts with the word "solid" but is binary, so a reader that trusts that
    // word cannot find its 3 triangles. In one.stl the corners (4, 0, 0) and (0, 5, 6) give the
    // box 4 × 5 × 6. The model in broken.3mf ends in the middle of its XML.
    const Case cases[] = {
        {std::string(fixtures) + "/part.stl", Format::stl, partLabel},
        {std::string(fixtures) + "/part-binary.stl", Format::stl, partLabel},
        {std::string(fixtures) + "/part.3mf", Format::threeMF, partLabel},
        {tree.path("trap.stl"), Format::stl, QStringLiteral("Triangles: 3 · Bounds (file units): 1 × 2 × 3")},
        {tree.path("one.stl"), Format::stl, QStringLiteral("Triangles: 1 · Bounds (file units): 4 × 5 × 6")},
        {zipped("assembly.3mf"), Format::threeMF, QStringLiteral("Triangles: 2 · Bounds (file units): 22 × 2 × 6")},
        {zipped("broken.3mf"), Format::threeMF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Shown shown(c.path, c.format);
        // The scripts below need the web view, which appears some time after the window is shown.
        ASSERT_TRUE(test::waitUntil([&] { return shown.view->web() != nullptr; }));
        EXPECT_EQ(shown.view->footer()->leading()->text(), c.format == Format::stl ? "STL" : "3MF");
        if (c.label.isEmpty()) {
            // Here the page itself loads and the viewer inside it fails, so the text stands in the
            // page's body. The empty string covers the time before the viewer has set up its
            // object.
            ASSERT_TRUE(test::waitUntil([&] {
                return shown.evaluate(QStringLiteral("globalThis.VellFilesModel?.status ?? ''")).toString() == "failed";
            }, 30s));
            EXPECT_EQ(shown.evaluate(QStringLiteral("document.body.textContent")).toString(), "No Preview Available");
            continue;
        }
        ASSERT_TRUE(shown.drawn());
        EXPECT_EQ(shown.label(), c.label);
        // Offscreen the engine has no WebGL: the 2D fallback drew the frame.
        const QString kind = shown.evaluate(QStringLiteral("VellFilesModel.renderer.kind")).toString();
        if (QGuiApplication::platformName() == u"offscreen")
            EXPECT_EQ(kind, "2d");
        else
            EXPECT_TRUE(kind == u"2d" || kind == u"webgl") << kind.toStdString();
    }
}

TEST_F(ModelPreviews, TheViewerCountsTheFacetsAdmeshCounts)
{
    // The expected counts come from an outside program, so this check is independent of the
    // numbers written into the label above. Without the program the test is skipped, not failed.
    const QString admesh = QStandardPaths::findExecutable(QStringLiteral("admesh"));
    if (admesh.isEmpty())
        GTEST_SKIP() << "admesh is not installed (scripts/setup installs it)";
    // Captures the digits after the colon, so a line such as "Number of facets : 64" yields 64
    // whatever the spacing.
    static const QRegularExpression facets(QStringLiteral("Number of facets\\s*:\\s*(\\d+)"));
    for (const char* name : {"part.stl", "part-binary.stl"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(fixtures) + "/" + name;
        QProcess counting;
        counting.start(admesh, {QString::fromStdString(path)});
        ASSERT_TRUE(counting.waitForFinished(60'000));
        const QRegularExpressionMatch match = facets.match(QString::fromUtf8(counting.readAllStandardOutput()));
        ASSERT_TRUE(match.hasMatch());
        Shown shown(path);
        ASSERT_TRUE(shown.drawn());
        // The separator after the number is part of the comparison, so a count of 640 does not
        // pass for 64.
        EXPECT_TRUE(shown.label().startsWith(QStringLiteral("Triangles: %1 · ").arg(match.captured(1))))
            << shown.label().toStdString();
    }
}

// The viewer keeps a count of theme calls. The colours it starts with are not counted, which is
// why the first check expects 0 after a frame has been drawn.
TEST_F(ModelPreviews, APaletteChangeReachesTheViewerOnceAtTheNextLayout)
{
    Shown shown(std::string(fixtures) + "/part.stl");
    ASSERT_TRUE(shown.drawn());
    EXPECT_EQ(shown.viewer("themes"), 0);
    ASSERT_TRUE(shown.view->colors());
    EXPECT_EQ(*shown.view->colors(), ModelPreviewView::themeColors(shown.view->palette()));

    // The palette is changed in a copy and set in one go, so two new colours make a single change
    // for the view.
    QPalette dark = shown.view->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    shown.view->setPalette(dark);
    ASSERT_TRUE(test::waitUntil([&] { return shown.viewer("themes") == 1; }));
    // Proves that the new Base colour arrived in the page, not just that a call was counted.
    EXPECT_EQ(shown.evaluate(QStringLiteral("document.body.style.backgroundColor")).toString(), "rgb(30, 30, 30)");
    // Layouts without a change of colour call nothing; the answer above came after any call made.
    shown.view->resize(400, 300);
    shown.view->setPalette(dark);
    EXPECT_EQ(shown.viewer("themes"), 1);
}

TEST_F(ModelPreviews, TheDrawnModelAppearsInTheViewInTheAccentColour)
{
    Shown shown(std::string(fixtures) + "/part.stl");
    QPalette palette = shown.view->palette();
    // Set before the first frame is awaited. White and pure blue lie far apart in red and green,
    // so the background cannot be taken for the model.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    shown.view->setPalette(palette);
    ASSERT_TRUE(shown.drawn());
    // The frame reaches the screen a little after the script drew it.
    const auto centre = [&] {
        const QImage picture = shown.view->grab().toImage();
        return picture.pixelColor(shown.view->page()->geometry().center());
    };
    // Shading may darken the blue, so the test accepts any blue above 60 with little red or green.
    // The white background has 255 in all three and fails, as does a black, empty picture.
    ASSERT_TRUE(test::waitUntil([&] {
        const QColor colour = centre();
        return colour.blue() > 60 && colour.red() < 40 && colour.green() < 40;
    })) << centre().name().toStdString();
    const QString path = test::screenshotFolder() + QStringLiteral("/model-preview.png");
    EXPECT_TRUE(shown.view->grab().save(path)) << path.toStdString();
}

TEST_F(ModelPreviews, ColoursBecomeSRGBListsOrNothing)
{
    // The list order is Base, Highlight, Text. 255, 0 and 51 become 1, 0 and 51 / 255 = 0.2; the
    // last needs a tolerance because it has no exact floating-point form. An invalid colour gives
    // an empty list, and black given as HSV still comes out as three RGB zeros.
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(255, 0, 51));
    palette.setColor(QPalette::Highlight, QColor());
    palette.setColor(QPalette::Text, QColor::fromHsvF(0, 0, 0));
    const ModelPreviewView::Colors colors = ModelPreviewView::themeColors(palette);
    // Has to stop the test on failure, since the next lines index into the list.
    ASSERT_EQ(colors[0].size(), 3);
    EXPECT_EQ(colors[0][0], 1);
    EXPECT_EQ(colors[0][1], 0);
    EXPECT_NEAR(colors[0][2], 0.2, 1e-4);
    EXPECT_TRUE(colors[1].isEmpty());
    EXPECT_EQ(colors[2], (QList<double>{0, 0, 0}));
}

TEST_F(ModelPreviews, FilesThatCannotBeShownGetTheirMessageAndNoPage)
{
    const std::string large = tree.file("large.stl");
    // Extends the file to 20 MiB of zeros without writing them, so the case is quick to make.
    ASSERT_EQ(::truncate(large.c_str(), 20 * 1024 * 1024), 0);
    const std::pair<std::string, QString> cases[] = {
        {large, QStringLiteral("This model is too large to preview.")},
        {tree.file("empty.stl"), QStringLiteral("This file is empty.")},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path);
        Shown shown(path);
        // The end of loading is the common signal for both files; the message and the missing page
        // can then be checked at once.
        ASSERT_TRUE(test::waitUntil([&] { return !shown.view->isLoading(); }));
        EXPECT_EQ(shown.message(), text);
        EXPECT_EQ(shown.view->web(), nullptr);
        EXPECT_EQ(shown.view->page()->task(), nullptr);
    }
}

// The limit is a coroutine, and its completion means that time is up. One that returns at once
// therefore fails the load, and the view puts a message view in place of the page.
TEST_F(ModelPreviews, APageThatFailsShowsNoPreviewAvailable)
{
    // A time limit that has passed before the page could commit.
    Shown shown(std::string(fixtures) + "/part.stl", Format::stl, [](CancelToken) -> QCoro::Task<void> { co_return; });
    ASSERT_TRUE(test::waitUntil([&] { return shown.view->messageView() != nullptr; }));
    EXPECT_EQ(shown.message(), QStringLiteral("No Preview Available"));
    EXPECT_EQ(shown.view->messageView()->symbol(), QStringLiteral("cube.transparent"));
}

TEST_F(ModelPreviews, AViewStoppedWhileLoadingReadsTheFileAgainWhenShownAgain)
{
    Shown shown(std::string(fixtures) + "/part.stl");
    // Comes before the event loop has run for this view, so the load is still under way.
    shown.view->stop();
    // Gives queued work a chance to run, so a load that carried on despite the stop would show up
    // in the checks below.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(shown.view->isOpen());
    EXPECT_EQ(shown.view->web(), nullptr);
    QWidget other;
    other.resize(480, 360);
    shown.view->setParent(&other);
    other.show();
    // Changing a widget's parent hides it, so it must be shown again even though its new window is
    // visible.
    shown.view->show();
    ASSERT_TRUE(shown.drawn());
    EXPECT_EQ(shown.label(), partLabel);
    // Without a parent the view belongs to neither window, so the test deletes it itself.
    shown.view->setParent(nullptr);
    delete shown.view;
}

} // namespace
} // namespace vf
