#pragma once

#include "MarkdownView/OfflineImageRenderer.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vf {

// Draws one TeX formula at a time with KaTeX in an offscreen page: the markup is measured in the
// page, painted through an SVG image onto a canvas at up to twice its size and handed back as a
// bitmap with its size in points and its descent below the baseline. KaTeX's HTML output with its
// own style sheet stands in for MathML, which the engine's Chromium cannot lay out; the sheet's
// fonts travel inside it as data URLs, since neither the page nor an SVG image may load anything.
// Main thread only.
class MathRenderer final {
public:
    // One drawn formula. `image` is the bitmap; `size` its box in points, which the bitmap covers
    // at up to twice the density.
    struct Image {
        QImage image;
        QSizeF size;
        // Width times height of the bitmap, charged against a document's pixel budget.
        qint64 pixels = 0;
        // How far the box reaches below the text's baseline, in points.
        double descent = 0;
    };
    // What the drawing script answers, checked.
    struct Response {
        QString png;
        double width = 0;
        double height = 0;
        double descent = 0;
    };
    // The script's answer was not the JSON object it writes.
    class ResponseError final : public Error {
    public:
        QString message() const override;
    };
    // The library and the style sheet its markup needs, with the fonts inside.
    struct Library {
        QString script;
        QString style;
    };

    // The longest formula source, in UTF-8 bytes.
    static constexpr qsizetype sourceLimit = 8192;
    static constexpr double smallestPointSize = 1;
    static constexpr double largestPointSize = 64;

    // Two seconds.
    static QCoro::Task<void> usualTimeLimit(CancelToken token);
    // KaTeX and its style sheet from the program's resources, read off the main thread once per
    // process. Throws PreviewError::unsupported when a file is missing.
    static QCoro::Task<Library> script();
    // The same on the calling thread.
    static Library scriptNow();

    MathRenderer(const Library& library, OfflineImageRenderer::TimeLimit timeLimit,
                 OfflineImageRenderer::Rules rules = {});
    ~MathRenderer();
    MathRenderer(const MathRenderer&) = delete;
    MathRenderer& operator=(const MathRenderer&) = delete;

    // Throws PreviewError::unsupported before any web work for a source over sourceLimit, a point
    // size outside 1 to 64 or a colour that is not three sRGB components within 0 to 1; passes the
    // offscreen renderer's, the response's and the picture's errors on.
    QCoro::Task<Image> render(QString source, bool display, double pointSize, QList<double> color,
                              CancelToken token = {});
    // Later requests fail with PreviewError::unsupported.
    void close();

    // Decodes and checks the script's JSON text: ResponseError when it is not the object with its
    // four members, PreviewError::unsupported when it is too long or a size is out of range.
    static Response response(const QString& text);

    // The page the formulas are measured in, with this style sheet.
    static QByteArray document(const QString& style);
    // The body of the drawing function.
    static const QString& drawing();

    OfflineImageRenderer& offscreen() const noexcept { return *m_renderer; }

private:
    std::unique_ptr<OfflineImageRenderer> m_renderer;
};

} // namespace vf
