/*
 * Turns a TeX formula into a picture by running KaTeX in an offscreen page. The library's script
 * and its sheet, with the fonts inlined, are read once for the process, and a renderer builds its
 * page from them. A render checks its input, hands the values to the drawing script, then decodes
 * the script's JSON answer and the PNG inside it. Reading the library through script() and parsing
 * the answer run on the CPU pool. Values outside the limits end in an unsupported error, an answer
 * of the wrong shape in a ResponseError.
 */
#include "MarkdownView/MathRenderer.h"

#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"
#include "Platform/Sleep.h"
#include "Previews/PreviewError.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace vf {

namespace {

const QString katexFolder = QStringLiteral(":/previews/Math/");

// Throws rather than returning empty bytes, so a resource that cannot be opened stops the loading
// instead of giving a page without its script or a font.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PreviewError::unsupported();
    return file.readAll();
}

// Each font's three sources become the one WOFF2 file as a data URL: the sheet then needs no
// file, in the page or in an SVG image.
QString inlineFonts(QString style)
{
    // The tail [^;}]* swallows the other sources up to the end of the declaration, so they vanish
    // with the match. The captured name has no slash or dot, so the path built from it stays in
    // the fonts folder.
    static const QRegularExpression source(
        QStringLiteral(R"re(src:url\(fonts/([A-Za-z0-9_-]+)\.woff2\) format\("woff2"\)[^;}]*)re"));
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : source.globalMatch(style)) {
        const QByteArray font = readResource(katexFolder + QStringLiteral("fonts/") + match.captured(1) + QStringLiteral(".woff2"));
        // Copies the text between the previous match and this one unchanged; `from` then moves
        // past the match.
        out += QStringView(style).mid(from, match.capturedStart() - from);
        out += QStringLiteral("src:url(data:font/woff2;base64,") + QString::fromLatin1(font.toBase64()) +
               QStringLiteral(") format(\"woff2\")");
        from = match.capturedEnd();
    }
    out += QStringView(style).mid(from);
    // A font source the pattern did not catch would still point to a file, so the whole sheet is
    // refused.
    if (out.contains(QStringLiteral("url(fonts/")))
        throw PreviewError::unsupported();
    return out;
}

// Both bounds are allowed; NaN and the infinities fail.
bool isFiniteWithin(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// A formula wider than the page would push the baseline mark onto a line of its own.
const char documentStyle[] =
    "<style>body{margin:0; background:transparent; line-height:normal; white-space:nowrap;} "
    "#math{display:inline-block;white-space:nowrap;}\n"
    "#baseline{display:inline-block;width:0;height:0;vertical-align:baseline;} "
    // The preview gives a display formula a line of its own; KaTeX's margins would only pad it.
    ".katex-display{margin:0}</style>\n";
// The second span is empty and has no height, so it sits on the formula's baseline, and the script
// reads its top as the baseline's position. The script finds both spans by these ids.
const char documentBody[] = "<span id=\"math\"></span><span id=\"baseline\"></span>";

// The holder is measured in the page; the same markup, with the sheet beside it, is drawn as an
// SVG image on a canvas. Fonts are awaited first, or the first formula is measured in a fallback.
const QString drawingScript = QStringLiteral(R"js(
const holder = document.getElementById('math');
try {
  const body = document.body;
  body.style.fontSize = pointSize + 'px';
  const foreground = 'rgb(' + color.map((c) => Math.round(c * 255)).join(',') + ')';
  body.style.color = foreground;
  holder.innerHTML = katex.renderToString(source, {
    output: 'html',
    displayMode: display,
    trust: () => { throw new Error('Unsupported TeX command'); },
    throwOnError: true,
    maxSize: 20,
    maxExpand: 1000,
    strict: 'error',
    macros: Object.create(null),
  });
  const markup = holder.innerHTML;
  if (markup.length > 500000) throw new Error('Equation too large');
  holder.getBoundingClientRect();
  await document.fonts.ready;
  const box = holder.getBoundingClientRect();
  const baseline = document.getElementById('baseline').getBoundingClientRect().top;
  const width = Math.ceil(box.width) + 4;
  const height = Math.ceil(box.height) + 4;
  const descent = Math.min(Math.max(box.bottom - baseline + 2, 0), height);
  if (!(width > 0 && width <= 2000 && height > 0 && height <= 2000 && Number.isFinite(width + height + descent)))
    throw new Error('Invalid size');
  const scale = Math.min(2, 2000 / width, 2000 / height);
  const svgSpace = 'http://www.w3.org/2000/svg', htmlSpace = 'http://www.w3.org/1999/xhtml';
  const svg = document.createElementNS(svgSpace, 'svg');
  svg.setAttribute('width', String(width));
  svg.setAttribute('height', String(height));
  const object = document.createElementNS(svgSpace, 'foreignObject');
  object.setAttribute('width', '100%');
  object.setAttribute('height', '100%');
  const div = document.createElementNS(htmlSpace, 'div');
  div.setAttribute('style', 'padding:2px;white-space:nowrap;line-height:normal;font-size:' + pointSize +
                   'px;color:' + foreground);
  div.innerHTML = markup;
  const style = document.createElementNS(htmlSpace, 'style');
  style.textContent = document.getElementById('katexStyle').textContent;
  div.insertBefore(style, div.firstChild);
  object.appendChild(div);
  svg.appendChild(object);
  const image = new Image();
  await new Promise((resolve, reject) => {
    image.onload = resolve;
    image.onerror = () => reject(new Error('Invalid picture'));
    image.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg));
  });
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.ceil(width * scale));
  canvas.height = Math.max(1, Math.ceil(height * scale));
  const context = canvas.getContext('2d');
  context.scale(scale, scale);
  context.drawImage(image, 0, 0);
  const png = canvas.toDataURL('image/png');
  if (png.length > 5900000) throw new Error('Equation too large');
  return JSON.stringify({ png, width, height, descent });
} finally {
  holder.replaceChildren();
}
)js");

// The answer carries a whole PNG as text, so it is parsed on the pool and not on the caller's
// thread. The text is moved into the job, which then depends on nothing of the caller's.
QCoro::Task<MathRenderer::Response> decodeResponse(QString text)
{
    QCoro::Task<MathRenderer::Response> decoding = runElsewhere(
        [](auto job) { startOnPool(cpuPool(), std::move(job)); },
        [text = std::move(text)] { return MathRenderer::response(text); });
    co_return co_await decoding;
}

} // namespace

QString MathRenderer::ResponseError::message() const
{
    return QCoreApplication::translate("MathRenderer", "The formula’s drawing could not be read.");
}

// The token goes into the sleep itself, so the wait is tied to the cancelling of the drawing it
// limits.
QCoro::Task<void> MathRenderer::usualTimeLimit(CancelToken token)
{
    using namespace std::chrono_literals;
    QCoro::Task<void> sleeping = sleepFor(2s, std::move(token));
    co_await sleeping;
}

// Blocks while it reads and encodes the fonts; script() is the way to call it without holding up
// the current thread. Callers that arrive during the first load wait on the mutex and then get the
// kept library.
MathRenderer::Library MathRenderer::scriptNow()
{
    // The sheet with its fonts is half a megabyte of text: built once, kept for the process.
    static QMutex mutex;
    static std::optional<Library> kept;
    const QMutexLocker lock(&mutex);
    if (!kept) {
        Library library;
        library.script = QString::fromUtf8(readResource(katexFolder + QStringLiteral("katex.min.js")));
        library.style = inlineFonts(QString::fromUtf8(readResource(katexFolder + QStringLiteral("katex.min.css"))));
        // Kept only once both parts are read: if either throws, nothing is stored and the next
        // call tries again.
        kept = std::move(library);
    }
    // The copy is made while the lock is still held.
    return *kept;
}

QCoro::Task<MathRenderer::Library> MathRenderer::script()
{
    QCoro::Task<Library> reading =
        runElsewhere([](auto job) { startOnPool(cpuPool(), std::move(job)); }, [] { return scriptNow(); });
    co_return co_await reading;
}

QByteArray MathRenderer::document(const QString& style)
{
    // The drawing script looks up the id katexStyle to copy the sheet into its SVG, because an SVG
    // image does not see the styles of the page around it. A new id has to be changed in both
    // places.
    return OfflineImageRenderer::lockedDocument(
        QLatin1String(documentStyle) + QStringLiteral("<style id=\"katexStyle\">") + style + QStringLiteral("</style>"),
        QLatin1String(documentBody));
}

// The script expects `katex` from the library and the four values that render() passes. It adds 2
// pixels of padding on each side, so a formula 96 by 26 is reported as 100 by 30. It draws at
// double scale unless a side would pass 2000: a width of 1500 is scaled by 1.33 instead.
const QString& MathRenderer::drawing()
{
    return drawingScript;
}

// The library is only read here, to build the page and pass on its script; the time limit and the
// rules are handed over to the offscreen renderer.
MathRenderer::MathRenderer(const Library& library, OfflineImageRenderer::TimeLimit timeLimit,
                           OfflineImageRenderer::Rules rules)
    : m_renderer(std::make_unique<OfflineImageRenderer>(QStringLiteral("math"), document(library.style), drawing(),
                                                        library.script, std::move(timeLimit), std::move(rules)))
{
}

MathRenderer::~MathRenderer() = default;

void MathRenderer::close()
{
    m_renderer->close();
}

// The source limit counts UTF-8 bytes, not characters, so an accented letter can take two. The
// colour must have exactly three components from 0 to 1. Anything else throws before the page is
// asked to draw; an empty source passes this check.
QCoro::Task<MathRenderer::Image> MathRenderer::render(QString source, bool display, double pointSize,
                                                      QList<double> color, CancelToken token)
{
    bool colourFits = color.size() == 3;
    for (double component : color)
        colourFits = colourFits && isFiniteWithin(component, 0, 1);
    if (source.toUtf8().size() > sourceLimit || !isFiniteWithin(pointSize, smallestPointSize, largestPointSize) ||
        !colourFits)
        throw PreviewError::unsupported();
    // The components go over as fractions, and the script turns them into 0 to 255: 0.5 becomes
    // 128.
    QVariantList components;
    for (double component : color)
        components << component;
    // The keys are the variable names the drawing script uses, so a rename has to be made on both
    // sides.
    QCoro::Task<QString> drawingDone = m_renderer->render(
        QVariantMap{{QStringLiteral("source"), source},
                    {QStringLiteral("display"), display},
                    {QStringLiteral("pointSize"), pointSize},
                    {QStringLiteral("color"), components}},
        token);
    QString text = co_await drawingDone;
    // The renderer may be gone from here on: nothing below touches it.
    token.throwIfCancelled();
    QCoro::Task<Response> decoding = decodeResponse(std::move(text));
    const Response answer = co_await decoding;
    QCoro::Task<QImage> picturing = OfflineImageRenderer::decodePNG(answer.png, token);
    QImage picture = co_await picturing;
    // Checked again after the decoding, so a drawing cancelled meanwhile ends here and returns no
    // picture.
    token.throwIfCancelled();
    Image image;
    // Counted before the picture is moved away on the next line, and in 64 bits so that the
    // product cannot overflow an int.
    image.pixels = qint64(picture.width()) * qint64(picture.height());
    image.image = std::move(picture);
    // The size is the one measured in the page, not the picture's own: a formula of 100 by 30
    // drawn at double scale has 200 by 60 pixels, so 12000 in the count above. The descent is in
    // the same page units.
    image.size = QSizeF(answer.width, answer.height);
    image.descent = answer.descent;
    co_return image;
}

// Tells two failures apart: text that is not an object with these four fields throws
// ResponseError, while one that is too long or holds numbers out of range counts as unsupported.
// Other fields are ignored.
MathRenderer::Response MathRenderer::response(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Measured before parsing, so an oversized answer costs no JSON work.
    if (bytes.size() > OfflineImageRenderer::resultLimit)
        throw PreviewError::unsupported();
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    // Text that is not valid JSON gives an empty object here, and the missing fields then fail the
    // type checks below.
    const QJsonObject object = json.object();
    const QJsonValue png = object.value(u"png"), width = object.value(u"width"), height = object.value(u"height"),
                     descent = object.value(u"descent");
    if (!json.isObject() || !png.isString() || !width.isDouble() || !height.isDouble() || !descent.isDouble())
        throw ResponseError();
    Response answer{png.toString(), width.toDouble(), height.toDouble(), descent.toDouble()};
    // The script applies the same upper limit of 2000, but its answer is tested again on this
    // side. The descent is held to the height: with a height of 40, 12 passes and 41 does not.
    if (!isFiniteWithin(answer.width, 1, 2000) || !isFiniteWithin(answer.height, 1, 2000) ||
        !isFiniteWithin(answer.descent, 0, answer.height))
        throw PreviewError::unsupported();
    return answer;
}

} // namespace vf
