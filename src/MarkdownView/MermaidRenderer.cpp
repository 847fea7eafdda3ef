/*
 * Turns the source of one diagram into a bitmap by running a drawing script beside the Mermaid
 * library in an offscreen page. The library text is read from the resources once and handed to the
 * constructor, which gives it to the offscreen renderer together with a locked, empty document and
 * the script. A request then passes a length check, is drawn in the page to a PNG data URL, and is
 * decoded away from the page into the image returned.
 */
#include "MarkdownView/MermaidRenderer.h"

#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"
#include "Previews/PreviewError.h"
#include "PreviewWebView/PreviewWebPage.h"

#include <QFile>
#include <QMutex>
#include <QVariantMap>

#include <optional>

namespace vf {

namespace {

const QString libraryPath = QStringLiteral(":/previews/Mermaid/mermaid.min.js");

// Every key of the configuration is listed as secure, so a directive in the diagram changes none.
// The SVG text is parsed in an inert document, where nothing it names is loaded.
const QString drawingScript = QStringLiteral(R"js(
try {
  const config = {
    startOnLoad: false,
    securityLevel: 'strict',
    maxTextSize: 50000,
    maxEdges: 500,
    suppressErrorRendering: true,
    theme: dark ? 'dark' : 'default',
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    fontFamily: 'sans-serif',
  };
  config.secure = [...new Set(['secure', ...Object.keys(config)])];
  mermaid.initialize(config);
  const result = await mermaid.render('vellfilesDiagram', source);
  const text = result.svg;
  if (text.length > 2000000) throw new Error('Diagram too large');
  const svg = new DOMParser().parseFromString(text, 'text/html').querySelector('svg');
  if (!svg) throw new Error('Invalid diagram');
  const box = svg.viewBox && svg.viewBox.baseVal;
  if (!box || !(box.width > 0 && box.height > 0 && Number.isFinite(box.width + box.height)))
    throw new Error('Invalid size');
  const scale = Math.min(2, 2000 / box.width, 2000 / box.height);
  const width = Math.max(1, Math.ceil(box.width * scale));
  const height = Math.max(1, Math.ceil(box.height * scale));
  svg.setAttribute('width', String(width));
  svg.setAttribute('height', String(height));
  svg.style.maxWidth = 'none';
  const image = new Image();
  await new Promise((resolve, reject) => {
    image.onload = resolve;
    image.onerror = () => reject(new Error('Invalid diagram'));
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg));
  });
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.fillStyle = dark ? '#1f2020' : '#ffffff';
  context.fillRect(0, 0, width, height);
  context.drawImage(image, 0, 0, width, height);
  const png = canvas.toDataURL('image/png');
  if (png.length > 6000000) throw new Error('Diagram too large');
  return png;
} finally {
  document.body.replaceChildren();
}
)js");

} // namespace

QString MermaidRenderer::scriptNow()
{
    // Nearly three megabytes: read once, kept for the process.
    static QMutex mutex;
    static std::optional<QString> kept;
    // Held during the read as well, so callers arriving together wait for one read instead of each
    // doing their own.
    const QMutexLocker lock(&mutex);
    // A failed open throws before anything is kept, so the next call tries the file again.
    if (!kept) {
        QFile file(libraryPath);
        if (!file.open(QIODevice::ReadOnly))
            throw PreviewError::unsupported();
        kept = QString::fromUtf8(file.readAll());
    }
    return *kept;
}

QCoro::Task<QString> MermaidRenderer::script()
{
    QCoro::Task<QString> reading =
        runElsewhere([](auto job) { startOnPool(cpuPool(), std::move(job)); }, [] { return scriptNow(); });
    co_return co_await reading;
}

const QByteArray& MermaidRenderer::document()
{
    // The body starts empty and the script empties it again after each drawing, whether it
    // succeeded or threw, so one diagram leaves no elements behind for the next.
    static const QByteArray text = OfflineImageRenderer::lockedDocument(
        QStringLiteral("<style>body{margin: 0; font-family: sans-serif;}</style>"), QString());
    return text;
}

// The script scales by the least of 2, 2000 / width and 2000 / height: a 300 by 200 diagram
// becomes 600 by 400, and one of 4000 by 1000 shrinks to 2000 by 500.
const QString& MermaidRenderer::drawing()
{
    return drawingScript;
}

MermaidRenderer::MermaidRenderer(const QString& library, OfflineImageRenderer::Rules rules,
                                 OfflineImageRenderer::TimeLimit timeLimit)
    : m_renderer(std::make_unique<OfflineImageRenderer>(
          QStringLiteral("mermaid"), document(), drawing(), library,
          timeLimit ? std::move(timeLimit) : OfflineImageRenderer::TimeLimit(&PreviewWebPage::usualTimeLimit),
          std::move(rules)))
{
}

MermaidRenderer::~MermaidRenderer() = default;

void MermaidRenderer::close()
{
    // A drawing still under way ends with Cancelled; closing again does nothing.
    m_renderer->close();
}

QCoro::Task<QImage> MermaidRenderer::render(QString source, bool dark, CancelToken token)
{
    // Counted in bytes, not characters: 20,000 characters of three bytes each make 60,000 and are
    // refused, while exactly 50,000 bytes pass.
    if (source.toUtf8().size() > textLimit)
        throw PreviewError::unsupported();
    // The keys become the parameter names of the drawing function, so they must match the names
    // source and dark that the script uses. A request made while another is still being drawn is
    // refused, not queued.
    QCoro::Task<QString> drawingDone = m_renderer->render(
        QVariantMap{{QStringLiteral("source"), source}, {QStringLiteral("dark"), dark}}, token);
    const QString png = co_await drawingDone;
    // The renderer may be gone from here on: nothing below touches it.
    token.throwIfCancelled();
    QCoro::Task<QImage> picturing = OfflineImageRenderer::decodePNG(png, token);
    co_return co_await picturing;
}

} // namespace vf
