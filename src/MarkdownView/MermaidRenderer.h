#pragma once

#include "MarkdownView/OfflineImageRenderer.h"
#include "Platform/Cancel.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vf {

// Draws the diagram of one Mermaid code block with the Mermaid library in an offscreen page, on an
// opaque canvas in the light or dark appearance's colours. The configuration forbids what could
// reach outside (strict security, no HTML labels) and no directive in a diagram may change it.
// Main thread only.
class MermaidRenderer final {
public:
    // The longest diagram source, in UTF-8 bytes.
    static constexpr qsizetype textLimit = 50'000;
    // The most diagrams drawn for one document.
    static constexpr int diagramLimit = 12;

    // The library from the program's resources, read off the main thread once per process.
    // Throws PreviewError::unsupported when it is missing.
    static QCoro::Task<QString> script();
    // The same on the calling thread.
    static QString scriptNow();

    // Each drawing has the usual eight seconds of web pages unless the caller gives another limit.
    explicit MermaidRenderer(const QString& library, OfflineImageRenderer::Rules rules = {},
                             OfflineImageRenderer::TimeLimit timeLimit = {});
    ~MermaidRenderer();
    MermaidRenderer(const MermaidRenderer&) = delete;
    MermaidRenderer& operator=(const MermaidRenderer&) = delete;

    // A bitmap of at most 2000 pixels on a side, drawn at up to twice the diagram's own size; one
    // pixel per point. Throws PreviewError::unsupported at once for a source over textLimit and for
    // a diagram Mermaid cannot draw; passes the offscreen renderer's and the picture's errors on.
    QCoro::Task<QImage> render(QString source, bool dark, CancelToken token = {});
    // Later requests fail with PreviewError::unsupported.
    void close();

    static const QByteArray& document();
    // The body of the drawing function.
    static const QString& drawing();

    OfflineImageRenderer& offscreen() const noexcept { return *m_renderer; }

private:
    std::unique_ptr<OfflineImageRenderer> m_renderer;
};

} // namespace vf
