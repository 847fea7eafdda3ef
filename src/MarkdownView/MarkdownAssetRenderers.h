#pragma once

#include "MarkdownView/MarkdownAsset.h"
#include "MarkdownView/MathRenderer.h"
#include "MarkdownView/OfflineImageRenderer.h"
#include "Platform/Cancel.h"

#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vf {

// Draws the placeholders of one drawing pass, one at a time. Each renderer is made when the
// first placeholder of its kind comes, and kept for the pass even once it has closed, so that
// after a time limit every later one of its kind fails at once. Formula bitmaps share a pixel
// budget; diagrams have the renderer's own count limit. Main thread only.
class MarkdownAssetRenderers final {
public:
    using TimeLimit = OfflineImageRenderer::TimeLimit;

    // What draws formulas: the offscreen math renderer, or a test's own.
    class Formulas {
    public:
        virtual ~Formulas() = default;
        virtual QCoro::Task<MathRenderer::Image> render(QString source, bool display, double pointSize,
                                                        QList<double> color, CancelToken token) = 0;
        virtual void close() = 0;
    };
    // What draws diagrams: a bitmap at twice the diagram's size.
    class Diagrams {
    public:
        virtual ~Diagrams() = default;
        virtual QCoro::Task<QImage> render(QString source, bool dark, CancelToken token) = 0;
        virtual void close() = 0;
    };
    // Makes the renderers; each maker's errors (a missing library) fail the placeholder that asked.
    struct Makers {
        std::function<QCoro::Task<std::unique_ptr<Formulas>>(TimeLimit)> formulas;
        std::function<QCoro::Task<std::unique_ptr<Diagrams>>()> diagrams;
    };

    static constexpr qint64 pixelBudget = 8'000'000;

    // The math and Mermaid renderers on their offscreen pages, with the shipped libraries.
    static Makers offscreen();

    explicit MarkdownAssetRenderers(TimeLimit mathTimeLimit, Makers makers = offscreen(),
                                    qint64 pixels = pixelBudget);
    ~MarkdownAssetRenderers();
    MarkdownAssetRenderers(const MarkdownAssetRenderers&) = delete;
    MarkdownAssetRenderers& operator=(const MarkdownAssetRenderers&) = delete;

    // The placeholder's picture. Throws PreviewError::unsupported for a formula once the budget is
    // spent or when its bitmap exceeds what is left (which stays left), Cancelled when the token
    // is, and passes the makers' and renderers' errors on.
    QCoro::Task<MarkdownAsset::Image> render(MarkdownAsset::Placeholder placeholder, bool dark,
                                             CancelToken token = {});
    // Closes the renderers made; their pages go.
    void close();

    qint64 pixels() const noexcept { return m_pixels; }
    bool hasFormulas() const noexcept { return bool(m_formulas); }
    bool hasDiagrams() const noexcept { return bool(m_diagrams); }

private:
    QCoro::Task<MarkdownAsset::Image> renderEquation(MarkdownAsset::Placeholder placeholder, CancelToken token);
    QCoro::Task<MarkdownAsset::Image> renderDiagram(MarkdownAsset::Placeholder placeholder, bool dark,
                                                    CancelToken token);

    TimeLimit m_mathTimeLimit;
    Makers m_makers;
    std::unique_ptr<Diagrams> m_diagrams;
    std::unique_ptr<Formulas> m_formulas;
    qint64 m_pixels;
};

} // namespace vf
