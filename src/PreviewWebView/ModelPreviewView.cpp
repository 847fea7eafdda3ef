/*
 * Opens a model file away from the view, moves the result into a page served by the embedded page
 * host, and then keeps the viewer's colours in step with the palette. The constructor starts
 * open(), whose callback stores the document and calls showPage(). showPage() takes the document
 * out again, so isOpen() turns false once the page has it. m_colors records what the viewer was
 * last handed; layoutPass() compares against it and runs a script only on a difference.
 */
#include "PreviewWebView/ModelPreviewView.h"

#include "PreviewsView/PreviewFooter.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace vf {

namespace {

// An empty list keeps an invalid colour apart from black, which gives {0, 0, 0}. toRgb() comes
// first so that colours in other specs, such as HSV, are read as RGB too.
QList<double> components(const QColor& color)
{
    if (!color.isValid())
        return {};
    const QColor rgb = color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

// An empty list becomes [], so an invalid colour still holds its place among the arguments of the
// theme call.
QJsonArray array(const QList<double>& values)
{
    QJsonArray json;
    for (const double value : values)
        json.append(value);
    return json;
}

} // namespace

ModelPreviewView::ModelPreviewView(URL url, ModelDocument::Format format, PreviewWebPage::TimeLimit timeLimit,
                                   QWidget* parent)
    // Nothing in a model's page may lead anywhere.
    : WebPreviewView(new PreviewWebPage(std::move(timeLimit), [](const QUrl&) {}), parent)
    , m_url(std::move(url))
    , m_format(format)
{
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(page());
    open();
}

ModelPreviewView::~ModelPreviewView() = default;

void ModelPreviewView::open()
{
    QPointer<ModelPreviewView> self(this);
    // Copies the URL and format so the work never touches the view, which may be destroyed while
    // it runs.
    auto work = [url = m_url, format = m_format](CancelToken token) {
        return ModelDocument::open(url, format, std::move(token));
    };
    load<ModelDocument>(std::move(work), nullptr, [self](ModelDocument document) {
        if (!self || self->stopped())
            return;
        self->m_document = std::move(document);
        self->showPage();
    });
}

void ModelPreviewView::showPage()
{
    if (stopped() || !m_document)
        return;
    // The page host keeps the only copy: a view that stops and comes back reads the file again.
    ModelDocument document = std::move(*m_document);
    // Moving out of an optional leaves it engaged. Without the reset, isOpen() would stay true and
    // a second call would show a moved-from document.
    m_document.reset();
    const Colors colors = themeColors(palette());
    // The settings below already carry these colours, so a layout pass with an unchanged palette
    // has nothing to send.
    m_colors = colors;
    QPointer<ModelPreviewView> self(this);
    page()->show(
        [document = std::move(document), settings = viewerSettings(colors)](CancelToken token) {
            return made(document, settings, std::move(token));
        },
        [self](std::exception_ptr) {
            if (self)
                self->showMessage(QStringLiteral("cube.transparent"), tr("No Preview Available"));
        });
    footer()->show({ModelDocument::label(m_format)}, std::nullopt, std::nullopt);
}

ModelDocument::Settings ModelPreviewView::viewerSettings(const Colors& colors) const
{
    ModelDocument::Settings settings;
    settings.background = colors[0];
    settings.color = colors[1];
    settings.foreground = colors[2];
    //: 3D mesh triangle count
    settings.triangles = tr("Triangles");
    //: 3D model dimensions; STL does not declare a unit of measurement
    settings.bounds = tr("Bounds (file units)");
    settings.reset = tr("Reset");
    settings.help = tr("Drag to rotate; scroll to zoom.");
    settings.large = tr("This model is too large to preview.");
    settings.unavailable = tr("No Preview Available");
    settings.format = ModelDocument::label(m_format);
    return settings;
}

QCoro::Task<PreviewWebPage::Document> ModelPreviewView::made(ModelDocument document, ModelDocument::Settings settings,
                                                             CancelToken token)
{
    // The document and settings are by-value parameters, so they live in the coroutine's frame and
    // stay valid across this wait even if the view goes away.
    ModelDocument::Page page = co_await document.page(std::move(settings), std::move(token));
    HTMLWebSession::Limits limits;
    limits.requests = page.requests;
    limits.bytes = page.bytes;
    limits.modelViewer = true;
    co_return PreviewWebPage::Document(page.url, std::move(page.read), limits, page.trustedScript);
}

ModelPreviewView::Colors ModelPreviewView::themeColors(const QPalette& palette)
{
    // The preview surface is the content's; its text colour goes with it.
    return {components(palette.color(QPalette::Base)), components(palette.color(QPalette::Highlight)),
            components(palette.color(QPalette::Text))};
}

void ModelPreviewView::layoutPass()
{
    const Colors colors = themeColors(palette());
    QWebEngineView* view = web();
    // Without a web view m_colors stays as it is, so a later pass still sees the difference and
    // sends it.
    if (!view || colors == m_colors)
        return;
    m_colors = colors;
    // White, an invalid accent and black give [[1,1,1],[],[0,0,0]], which the script's spread
    // turns into three arguments in the order background, model, text.
    const QByteArray arguments = QJsonDocument(QJsonArray{array(colors[0]), array(colors[1]), array(colors[2])})
                                     .toJson(QJsonDocument::Compact);
    view->page()->runJavaScript(QStringLiteral("globalThis.VellFilesModel?.theme(...%1);").arg(QString::fromUtf8(arguments)),
                                QWebEngineScript::ApplicationWorld);
}

void ModelPreviewView::resizeEvent(QResizeEvent* event)
{
    WebPreviewView::resizeEvent(event);
    layoutPass();
}

void ModelPreviewView::changeEvent(QEvent* event)
{
    WebPreviewView::changeEvent(event);
    // A style change can bring a new palette as well; the comparison in layoutPass() makes
    // repeated events harmless.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        layoutPass();
}

} // namespace vf
