/*
 * Turns placeholders into pictures, making the renderer for formulas or for diagrams when one is
 * first needed. render() picks the branch by kind; the branch gets its renderer from the maker,
 * keeps it in a member and awaits the drawing. Formula pictures use up `m_pixels`, which diagrams
 * leave alone. Calls must not overlap, since a branch tests its member, suspends while the
 * renderer is made and only then sets it.
 */
#include "MarkdownView/MarkdownAssetRenderers.h"

#include "MarkdownView/MermaidRenderer.h"
#include "Previews/PreviewError.h"

namespace vf {

namespace {

// Puts a MathRenderer behind the Formulas interface. render() is a plain function that hands on
// the renderer's own task, so no further coroutine stands between.
class OffscreenFormulas final : public MarkdownAssetRenderers::Formulas {
public:
    OffscreenFormulas(const MathRenderer::Library& library, MarkdownAssetRenderers::TimeLimit timeLimit)
        : m_renderer(library, std::move(timeLimit))
    {
    }
    QCoro::Task<MathRenderer::Image> render(QString source, bool display, double pointSize, QList<double> color,
                                            CancelToken token) override
    {
        return m_renderer.render(std::move(source), display, pointSize, std::move(color), std::move(token));
    }
    void close() override { m_renderer.close(); }

private:
    MathRenderer m_renderer;
};

class OffscreenDiagrams final : public MarkdownAssetRenderers::Diagrams {
public:
    explicit OffscreenDiagrams(const QString& library) : m_renderer(library) {}
    QCoro::Task<QImage> render(QString source, bool dark, CancelToken token) override
    {
        return m_renderer.render(std::move(source), dark, std::move(token));
    }
    void close() override { m_renderer.close(); }

private:
    MermaidRenderer m_renderer;
};

// The library is read before the renderer is built, so a failed read throws out of the maker and
// leaves no renderer behind. `limit` is taken by value and lives in the coroutine through the
// wait.
QCoro::Task<std::unique_ptr<MarkdownAssetRenderers::Formulas>> makeFormulas(MarkdownAssetRenderers::TimeLimit limit)
{
    QCoro::Task<MathRenderer::Library> reading = MathRenderer::script();
    const MathRenderer::Library library = co_await reading;
    co_return std::make_unique<OffscreenFormulas>(library, std::move(limit));
}

QCoro::Task<std::unique_ptr<MarkdownAssetRenderers::Diagrams>> makeDiagrams()
{
    QCoro::Task<QString> reading = MermaidRenderer::script();
    const QString library = co_await reading;
    co_return std::make_unique<OffscreenDiagrams>(library);
}

} // namespace

// Hands out the functions alone: no library is read until a maker is called.
MarkdownAssetRenderers::Makers MarkdownAssetRenderers::offscreen()
{
    return {&makeFormulas, &makeDiagrams};
}

MarkdownAssetRenderers::MarkdownAssetRenderers(TimeLimit mathTimeLimit, Makers makers, qint64 pixels)
    : m_mathTimeLimit(std::move(mathTimeLimit))
    , m_makers(std::move(makers))
    , m_pixels(pixels)
{
}

MarkdownAssetRenderers::~MarkdownAssetRenderers()
{
    close();
}

// Can run twice, once by the owner and once from the destructor, so a renderer's close() has to
// bear a second call. The members stay set, and a later placeholder meets the closed renderer
// instead of having a new one made. A kind that was not asked for has no renderer to close.
void MarkdownAssetRenderers::close()
{
    if (m_diagrams)
        m_diagrams->close();
    if (m_formulas)
        m_formulas->close();
}

QCoro::Task<MarkdownAsset::Image> MarkdownAssetRenderers::render(MarkdownAsset::Placeholder placeholder, bool dark,
                                                                 CancelToken token)
{
    if (placeholder.isEquation()) {
        QCoro::Task<MarkdownAsset::Image> drawing = renderEquation(std::move(placeholder), std::move(token));
        co_return co_await drawing;
    }
    QCoro::Task<MarkdownAsset::Image> drawing = renderDiagram(std::move(placeholder), dark, std::move(token));
    co_return co_await drawing;
}

QCoro::Task<MarkdownAsset::Image> MarkdownAssetRenderers::renderEquation(MarkdownAsset::Placeholder placeholder,
                                                                         CancelToken token)
{
    // Tested before the renderer is made, so a spent budget does not cost reading the library.
    if (m_pixels < 1)
        throw PreviewError::unsupported();
    if (!m_formulas) {
        if (!m_makers.formulas)
            throw PreviewError::unsupported();
        QCoro::Task<std::unique_ptr<Formulas>> making = m_makers.formulas(m_mathTimeLimit);
        std::unique_ptr<Formulas> made = co_await making;
        // Cancelled while the renderer was being made: it is dropped here and the member stays
        // empty, so a later call would make another.
        token.throwIfCancelled();
        m_formulas = std::move(made);
    }
    const MarkdownMath::Equation equation = std::get<MarkdownMath::Equation>(placeholder.asset);
    QCoro::Task<MathRenderer::Image> drawing =
        m_formulas->render(equation.source, equation.display, placeholder.pointSize, placeholder.color, token);
    MathRenderer::Image picture = co_await drawing;
    // With 8,000,000 pixels to start with, a picture of 5,000,000 leaves 3,000,000. One of
    // 4,000,000 is then refused before the subtraction, and a smaller one can still use what is
    // left.
    if (picture.pixels > m_pixels)
        throw PreviewError::unsupported();
    // Charged before the token is asked, so a picture finished after cancelling still counts.
    m_pixels -= picture.pixels;
    token.throwIfCancelled();
    co_return MarkdownAsset::Image{std::move(placeholder), std::move(picture.image), picture.size, picture.descent};
}

// Works as renderEquation() does, but without size, colour or budget: the diagram gets its source
// and whether the appearance is dark.
QCoro::Task<MarkdownAsset::Image> MarkdownAssetRenderers::renderDiagram(MarkdownAsset::Placeholder placeholder,
                                                                        bool dark, CancelToken token)
{
    if (!m_diagrams) {
        if (!m_makers.diagrams)
            throw PreviewError::unsupported();
        QCoro::Task<std::unique_ptr<Diagrams>> making = m_makers.diagrams();
        std::unique_ptr<Diagrams> made = co_await making;
        token.throwIfCancelled();
        m_diagrams = std::move(made);
    }
    const QString source = std::get<MarkdownAsset::Diagram>(placeholder.asset).source;
    QCoro::Task<QImage> drawing = m_diagrams->render(source, dark, token);
    // A bitmap of 801 by 600 pixels is shown at 400.5 by 300: the size becomes floating point
    // before it is halved, so odd sizes keep their half.
    QImage bitmap = co_await drawing;
    // Drawn at twice the diagram's size: shown at its own.
    const QSizeF size = QSizeF(bitmap.size()) / 2;
    token.throwIfCancelled();
    co_return MarkdownAsset::Image{std::move(placeholder), std::move(bitmap), size, 0};
}

} // namespace vf
