#include "MarkdownView/MathRenderer.h"

#include "Platform/Sleep.h"
#include "Previews/PreviewError.h"
#include "TestSupport/RunTask.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// The error a drawing ended with; none when it drew.
std::exception_ptr failureOf(MathRenderer& renderer, const QString& source, double pointSize = 13,
                             QList<double> color = {0, 0, 0})
{
    try {
        runTask(renderer.render(source, false, pointSize, std::move(color)), drawingDeadline);
        return {};
    } catch (...) {
        return std::current_exception();
    }
}

// The shipped library, or none when setup could not fetch it.
std::optional<MathRenderer::Library> shippedLibrary()
{
    try {
        return MathRenderer::scriptNow();
    } catch (const PreviewError&) {
        return std::nullopt;
    }
}

#define REQUIRE_KATEX(library)                                                                                 \
    const std::optional<MathRenderer::Library> library = shippedLibrary();                                    \
    if (!library)                                                                                              \
    GTEST_SKIP() << "KaTeX is not among the program's resources: scripts/setup could not fetch the web assets"

// A stand-in whose markup is a box of the given CSS size sitting on the baseline: the sizes of the
// picture then follow from the drawing script alone.
MathRenderer::Library boxLibrary()
{
    return {QStringLiteral("globalThis.katex = { renderToString: (source) => { const [w, h] = source.split('x');"
                           " return '<span style=\"display:block;width:' + w + 'px;height:' + h +"
                           " 'px\"></span>'; } };"),
            QString()};
}

TEST(MathRenderer, ShippedStyleCarriesEveryFontInside)
{
    REQUIRE_KATEX(library);
    // A font left as a file address could be loaded by neither the page nor the SVG image: the
    // formula would be measured and drawn in a fallback font.
    EXPECT_FALSE(library->style.contains(QStringLiteral("url(fonts/")));
    EXPECT_EQ(library->style.count(QStringLiteral("@font-face")),
              library->style.count(QStringLiteral("src:url(data:font/woff2;base64,")));
    EXPECT_GE(library->style.count(QStringLiteral("@font-face")), 20);
}

TEST(MathRenderer, RefusesInputsOutOfRangeBeforeAnyWebWork)
{
    MathRenderer renderer(boxLibrary(), &generousLimit);
    const QString fits = QStringLiteral("30x20");
    struct Case {
        const char* what;
        QString source;
        double pointSize;
        QList<double> color;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"8193 bytes", QString(MathRenderer::sourceLimit + 1, u'x'), 13, {0, 0, 0}},
        // Counted in UTF-8: 4097 two-byte letters.
        {"4097 two-byte letters", QString(4097, QChar(0xe9)), 13, {0, 0, 0}},
        {"size 0.99", fits, 0.99, {0, 0, 0}},
        {"size 64.01", fits, 64.01, {0, 0, 0}},
        {"size infinity", fits, infinity, {0, 0, 0}},
        {"size NaN", fits, std::nan(""), {0, 0, 0}},
        {"two components", fits, 13, {0, 0}},
        {"four components", fits, 13, {0, 0, 0, 1}},
        {"component 1.01", fits, 13, {0, 1.01, 0}},
        {"component -0.01", fits, 13, {-0.01, 0, 0}},
        {"component NaN", fits, 13, {0, 0, std::nan("")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(isUnsupported(failureOf(renderer, c.source, c.pointSize, c.color)));
    }
    // Refused without loading the page, and without closing the renderer.
    EXPECT_FALSE(renderer.offscreen().isReady());
    EXPECT_FALSE(renderer.offscreen().isClosed());
}

// Sizes the script measures become the picture's points; the bitmap is twice as dense, unless a
// side would pass 2000 pixels.
TEST(MathRenderer, BitmapIsTwiceThePointSizeWithinTwoThousandPixels)
{
    MathRenderer renderer(boxLibrary(), &generousLimit);
    struct Case {
        const char* box;
        QSizeF points;
        QSize pixels;
    };
    const std::vector<Case> cases = {
        {"26x16", {30, 20}, {60, 40}},
        // 1500 wide: drawn at 2000 / 1500.
        {"1496x16", {1500, 20}, {2000, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        const MathRenderer::Image image =
            runTask(renderer.render(QString::fromLatin1(c.box), false, 13, {0, 0, 0}), drawingDeadline);
        EXPECT_EQ(image.size, c.points);
        EXPECT_EQ(image.image.size(), c.pixels);
        EXPECT_EQ(image.pixels, qint64(c.pixels.width()) * c.pixels.height());
        // The box sits on the baseline; the pad of 2 reaches below it.
        EXPECT_DOUBLE_EQ(image.descent, 2);
    }
}

TEST(MathRenderer, ResponseIsCheckedBeforeItsPictureIsDecoded)
{
    struct Case {
        const char* json;
        enum { accepted, refused, unreadable } outcome;
    };
    const std::vector<Case> cases = {
        {R"({"png":"p","width":30,"height":20,"descent":20})", Case::accepted},
        {R"({"png":"p","width":1,"height":2000,"descent":0,"more":1})", Case::accepted},
        {R"({"png":"p","width":30,"height":20,"descent":-1})", Case::refused},
        {R"({"png":"p","width":30,"height":20,"descent":20.5})", Case::refused},
        {R"({"png":"p","width":2001,"height":20,"descent":0})", Case::refused},
        {R"({"png":"p","width":0.5,"height":20,"descent":0})", Case::refused},
        {R"({"png":"p","width":30,"height":20})", Case::unreadable},
        {R"({"png":1,"width":30,"height":20,"descent":0})", Case::unreadable},
        {R"([1,2])", Case::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            const MathRenderer::Response answer = MathRenderer::response(QString::fromLatin1(c.json));
            EXPECT_EQ(c.outcome, Case::accepted);
            EXPECT_EQ(answer.png, QStringLiteral("p"));
        } catch (const MathRenderer::ResponseError&) {
            EXPECT_EQ(c.outcome, Case::unreadable);
        } catch (const PreviewError& e) {
            EXPECT_EQ(c.outcome, Case::refused);
            EXPECT_EQ(e.kind(), PreviewError::Kind::unsupported);
        }
    }
    const QString tooLong = QStringLiteral(R"({"png":"%1","width":30,"height":20,"descent":0})")
                                .arg(QString(OfflineImageRenderer::resultLimit, u'A'));
    EXPECT_THROW(MathRenderer::response(tooLong), PreviewError);
}

TEST(MathRenderer, ShippedKatexDrawsWithinItsLimits)
{
    REQUIRE_KATEX(library);
    MathRenderer renderer(*library, &generousLimit);
    // Spaces are nothing in TeX: a source of exactly the limit that draws one letter.
    QString longest = QStringLiteral("x");
    longest += QString(MathRenderer::sourceLimit - 1, u' ');
    EXPECT_EQ(failureOf(renderer, longest), nullptr);
    EXPECT_EQ(failureOf(renderer, QStringLiteral("x^2"), 1), nullptr);
    EXPECT_EQ(failureOf(renderer, QStringLiteral("x^2"), 64), nullptr);
}

// A command that needs trust fails its formula alone; a definition does not outlive its formula.
TEST(MathRenderer, ShippedKatexRefusesTrustAndForgetsMacros)
{
    REQUIRE_KATEX(library);
    MathRenderer renderer(*library, &generousLimit);
    EXPECT_TRUE(isUnsupported(failureOf(renderer, QStringLiteral("\\href{https://a}{x}"))));
    EXPECT_EQ(failureOf(renderer, QStringLiteral("a+b")), nullptr);
    EXPECT_EQ(failureOf(renderer, QStringLiteral("\\def\\foo{y}\\foo")), nullptr);
    EXPECT_TRUE(isUnsupported(failureOf(renderer, QStringLiteral("\\foo"))));
    EXPECT_FALSE(renderer.offscreen().isClosed());
}

TEST(MathRenderer, ShippedKatexMeasuresAFormulaAndDrawsItInItsColour)
{
    REQUIRE_KATEX(library);
    MathRenderer renderer(*library, &generousLimit);
    const MathRenderer::Image image = runTask(
        renderer.render(QStringLiteral("g_{ij} = \\int_0^1 f(x)\\,dx"), false, 13, {1, 0, 0}), drawingDeadline);
    EXPECT_GE(image.size.width(), 100);
    EXPECT_LE(image.size.width(), 125);
    // The integral reaches below the baseline.
    EXPECT_GT(image.descent, 0);
    EXPECT_LT(image.descent, image.size.height());
    EXPECT_EQ(image.image.width(), 2 * image.size.width());
    EXPECT_EQ(image.image.height(), 2 * image.size.height());
    // The strokes are red on a transparent ground.
    const QImage picture = image.image.convertToFormat(QImage::Format_ARGB32);
    int strokes = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() == 255) {
                ++strokes;
                EXPECT_EQ(pixel.rgb(), qRgb(255, 0, 0)) << x << "," << y;
            }
        }
    EXPECT_GT(strokes, 100);
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
}

// In display style the limits of a sum stand above and below it.
TEST(MathRenderer, ShippedKatexDrawsDisplayFormulasInDisplayStyle)
{
    REQUIRE_KATEX(library);
    MathRenderer renderer(*library, &generousLimit);
    const QString sum = QStringLiteral("\\sum_{i=1}^n i");
    const MathRenderer::Image inlined = runTask(renderer.render(sum, false, 13, {0, 0, 0}), drawingDeadline);
    const MathRenderer::Image displayed = runTask(renderer.render(sum, true, 13, {0, 0, 0}), drawingDeadline);
    EXPECT_GT(displayed.size.height(), inlined.size.height() + 10);
    EXPECT_GT(displayed.descent, inlined.descent);
}

} // namespace
} // namespace vf
