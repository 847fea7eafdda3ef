/*
 * Drives the Mermaid renderer through real pages and checks bitmap size, appearance, failures and
 * lifetime. Two tests put a tiny script in place of Mermaid, so size and timing depend on nothing
 * in the real library; the others use the library from the program's resources and skip when it is
 * absent. A drawing usually goes through draw, which folds the outcome into a picture or an error
 * that isUnsupported can classify. The cancellation test holds the unfinished task itself instead,
 * because it has to act on the renderer while the drawing runs.
 */
#include "MarkdownView/MermaidRenderer.h"

#include "Platform/Sleep.h"
#include "Previews/PreviewError.h"
#include "TestSupport/RunTask.h"

#include <QColor>

#include <gtest/gtest.h>

#include <optional>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The first page of a run starts the engine, which takes long on a loaded machine; the limit of
// a drawing is as long, so that only the deadline ends a drawing that never comes.
constexpr auto drawingDeadline = 60s;

QCoro::Task<void> generousLimit(CancelToken token)
{
    QCoro::Task<void> sleeping = sleepFor(drawingDeadline, std::move(token));
    co_await sleeping;
}

// An exception_ptr does not show its type, so the error is thrown again and sorted by the
// handlers. A PreviewError of another kind and an exception of another type both give false.
bool isUnsupported(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PreviewError& e) {
        return e.kind() == PreviewError::Kind::unsupported;
    } catch (...) {
        return false;
    }
}

// After a success error is null; after a failure the image is null. Tests look at error first, so
// that a failed drawing is not reported as a wrong size or colour.
struct Drawn {
    QImage image;
    std::exception_ptr error;
};

// Whatever runTask throws ends up in error, a missed deadline included, so a test expecting
// success fails with an assertion instead of an escaping exception.
Drawn draw(MermaidRenderer& renderer, const QString& source, bool dark = false)
{
    try {
        return {runTask(renderer.render(source, dark), drawingDeadline), {}};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

// A PreviewError from scriptNow is taken as an absent library. Other exceptions pass through and
// fail the test rather than skip it.
std::optional<QString> shippedLibrary()
{
    try {
        return MermaidRenderer::scriptNow();
    } catch (const PreviewError&) {
        return std::nullopt;
    }
}

// This has to be a macro: it declares the variable in the test's own scope, and GTEST_SKIP returns
// from the function it stands in. The last statement has no semicolon, so the use supplies it.
#define REQUIRE_MERMAID(library)                                                                               \
    const std::optional<QString> library = shippedLibrary();                                                  \
    if (!library)                                                                                              \
    GTEST_SKIP() << "Mermaid is not among the program's resources: scripts/setup could not fetch the web assets"

// Counts exact matches only, so blended pixels at the edge of a shape are left out. RGB32 pixels
// read back as opaque, hence the alpha bits set on the colour before comparing.
int pixelsOf(const QImage& image, QRgb colour)
{
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += picture.pixel(x, y) == (colour | 0xff000000u);
    return count;
}

constexpr QRgb darkGround = qRgb(0x1f, 0x20, 0x20);
constexpr QRgb lightGround = qRgb(0xff, 0xff, 0xff);
// The default theme's node fill.
constexpr QRgb lightNode = qRgb(0xec, 0xec, 0xff);

// Ends in a newline, so a test can append a further line, and has two nodes whose fill can be
// looked for.
const QString twoNodes = QStringLiteral("graph TD\n  A[Start] --> B[End]\n");

// A stand-in that answers an SVG whose view box is the source: the bitmap's size then follows
// from the drawing script alone.
const QString viewBoxLibrary = QStringLiteral(
    "globalThis.mermaid = { initialize() {}, render: async (id, source) => ({ svg:"
    " '<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ' + source + '\"><rect width=\"10\" height=\"10\"/></svg>' }) };");

TEST(MermaidRenderer, BitmapIsTwiceTheViewBoxWithinTwoThousandPixels)
{
    MermaidRenderer renderer(viewBoxLibrary, {}, &generousLimit);
    struct Case {
        const char* viewBox;
        QSize pixels;
    };
    // 100 x 50 simply doubles. 4000 x 1000 would double to 8000 x 2000, so the longer side stops
    // at 2000 and the other keeps the 4:1 shape, giving 500. 0.2 doubles to 0.4, which still
    // yields one whole pixel.
    const std::vector<Case> cases = {{"100 50", {200, 100}}, {"4000 1000", {2000, 500}}, {"0.2 0.2", {1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewBox);
        const Drawn drawn = draw(renderer, QString::fromLatin1(c.viewBox));
        ASSERT_EQ(drawn.error, nullptr);
        EXPECT_EQ(drawn.image.size(), c.pixels);
    }
    // A view box without width has no bitmap size at all, so it is refused and not rounded up to
    // one pixel.
    EXPECT_TRUE(isUnsupported(draw(renderer, QStringLiteral("0 50")).error));
}

// Closing or destroying the renderer ends a drawing that never finishes; the awaiting task hears
// of it and touches nothing that is gone.
TEST(MermaidRenderer, CloseAndDestructionEndARunningDrawing)
{
    // The promise is never settled, so the script itself can't end the drawing.
    const QString hanging =
        QStringLiteral("globalThis.mermaid = { initialize() {}, render: () => new Promise(() => {}) };");
    auto expectCancelled = [](QCoro::Task<QImage> task) {
        EXPECT_THROW(runTask(std::move(task), drawingDeadline), Cancelled);
    };
    {
        MermaidRenderer renderer(hanging, {}, &generousLimit);
        QCoro::Task<QImage> running = renderer.render(twoNodes, false);
        // The close must hit a drawing whose page is up, not one still waiting for the engine to
        // start.
        ASSERT_TRUE(test::waitUntil([&] { return renderer.offscreen().isReady(); }));
        renderer.close();
        expectCancelled(std::move(running));
        // The running task hears Cancelled, but a request made after the close is refused as
        // unsupported.
        EXPECT_TRUE(isUnsupported(draw(renderer, twoNodes).error));
    }
    // Held by pointer so the test can destroy the renderer while the task it returned is still
    // alive.
    auto renderer = std::make_unique<MermaidRenderer>(hanging, OfflineImageRenderer::Rules{}, &generousLimit);
    QCoro::Task<QImage> running = renderer->render(twoNodes, false);
    ASSERT_TRUE(test::waitUntil([&] { return renderer->offscreen().isReady(); }));
    renderer.reset();
    expectCancelled(std::move(running));
}

TEST(MermaidRenderer, ShippedMermaidDrawsUpToTheTextLimit)
{
    REQUIRE_MERMAID(library);
    MermaidRenderer renderer(*library, {}, &generousLimit);
    // The filler sits in a Mermaid comment line, so the diagram stays the same two nodes however
    // long the text grows. It is all ASCII, so characters and UTF-8 bytes agree.
    QString longest = twoNodes + QStringLiteral("%% ");
    longest += QString(MermaidRenderer::textLimit - longest.size(), u'x');
    ASSERT_EQ(longest.toUtf8().size(), MermaidRenderer::textLimit);
    // A renderer of its own, not used before: that its page is still not ready afterwards shows
    // that the overlong text was refused without starting one.
    MermaidRenderer fresh(*library, {}, &generousLimit);
    EXPECT_TRUE(isUnsupported(draw(fresh, longest + u'x').error));
    EXPECT_FALSE(fresh.offscreen().isReady());
    const Drawn drawn = draw(renderer, longest);
    EXPECT_EQ(drawn.error, nullptr);
    EXPECT_FALSE(drawn.image.isNull());
}

// The appearance decides the ground and the theme; a directive in the diagram cannot change it.
TEST(MermaidRenderer, ShippedMermaidDrawsInTheAppearanceItIsGiven)
{
    REQUIRE_MERMAID(library);
    MermaidRenderer renderer(*library, {}, &generousLimit);
    const Drawn dark = draw(renderer, twoNodes, true);
    ASSERT_EQ(dark.error, nullptr);
    // The pixel next to the corner lies outside the nodes, so it shows the ground.
    EXPECT_EQ(dark.image.pixelColor(1, 1).rgb(), darkGround);
    EXPECT_EQ(pixelsOf(dark.image, lightNode), 0);

    // The same renderer goes from dark to light, so the theme has to follow the request and not
    // the first drawing.
    const Drawn light = draw(renderer, twoNodes, false);
    ASSERT_EQ(light.error, nullptr);
    EXPECT_EQ(light.image.pixelColor(1, 1).rgb(), lightGround);
    // More than a hundred pixels means a filled area, not a few chance matches.
    EXPECT_GT(pixelsOf(light.image, lightNode), 100);

    const Drawn directed = draw(
        renderer, QStringLiteral("%%{init: {\"theme\": \"dark\", \"securityLevel\": \"loose\"}}%%\n") + twoNodes, false);
    ASSERT_EQ(directed.error, nullptr);
    EXPECT_EQ(directed.image.pixelColor(1, 1).rgb(), lightGround);
    EXPECT_GT(pixelsOf(directed.image, lightNode), 100);
}

TEST(MermaidRenderer, ShippedMermaidFailsASyntaxErrorAloneAndDrawsGanttCharts)
{
    REQUIRE_MERMAID(library);
    MermaidRenderer renderer(*library, {}, &generousLimit);
    EXPECT_TRUE(isUnsupported(draw(renderer, QStringLiteral("graph TD\n  A --> --> B\n")).error));
    // The same renderer draws a valid diagram straight after the syntax error, so nothing of the
    // failure may stay behind in the page.
    EXPECT_EQ(draw(renderer, twoNodes).error, nullptr);
    // A gantt chart measures the page's width.
    const Drawn gantt = draw(renderer, QStringLiteral("gantt\n  dateFormat YYYY-MM-DD\n  title Plan\n"
                                                      "  section One\n  Write :a1, 2024-01-01, 3d\n"
                                                      "  Test :after a1, 2d\n"));
    EXPECT_EQ(gantt.error, nullptr);
    EXPECT_GT(gantt.image.width(), 200);
    EXPECT_FALSE(renderer.offscreen().isClosed());
}

} // namespace
} // namespace vf
