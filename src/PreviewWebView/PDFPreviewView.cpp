/*
 * Opens a PDF through load(), gives the page host a function that streams its bytes into the
 * engine's viewer, and puts a retry button under the problem text when opening or showing fails.
 * The stream's reader and then its producer are wrapped so that an error in the middle of the
 * bytes reaches the view. open() and showPage() both advance m_showing, and a late report counts
 * only while its number still matches. The button shares contentView() with the page but lies
 * outside the layout, so an event filter places it.
 */
#include "PreviewWebView/PDFPreviewView.h"

#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/PDFPreviewDocument.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

namespace {

// The button's top edge lies this far below the middle of the preview, under the problem text.
constexpr int buttonOffset = 32;

using Produce = std::function<QCoro::Task<void>(WebPreviewStream::Send, CancelToken)>;

// Reports any exception but Cancelled through `broke` and rethrows both kinds, so the consumer
// still sees the stream fail. Cancellation is how a replaced page ends and must not look like a
// broken file.
QCoro::Task<void> produceWatched(Produce produce, WebPreviewStream::Send send, CancelToken token,
                                 std::function<void()> broke)
{
    QCoro::Task<void> producing = produce(std::move(send), std::move(token));
    try {
        co_await producing;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        broke();
        throw;
    }
}

QCoro::Task<WebPreviewStream> streamWatched(WebPreviewContent::StreamRead read, QUrl url, CancelToken token,
                                            std::function<void()> broke)
{
    QCoro::Task<WebPreviewStream> reading = read(std::move(url), std::move(token));
    WebPreviewStream stream = co_await reading;
    // The capture takes the old producer before the assignment overwrites it. Each call passes a
    // copy on, which then lives in the frame of produceWatched() for as long as the producing
    // coroutine runs.
    stream.produce = [produce = std::move(stream.produce), broke](WebPreviewStream::Send send, CancelToken token) {
        return produceWatched(produce, std::move(send), std::move(token), broke);
    };
    co_return stream;
}

// The engine's viewer takes a PDF whose stream broke off for a loaded one, so the page would
// never fail: `broke` hears of it instead.
QCoro::Task<PreviewWebPage::Document> pageOf(std::shared_ptr<PDFPreviewDocument> document, CancelToken token,
                                             std::function<void()> broke)
{
    token.throwIfCancelled();
    const PDFPreviewDocument::Page page = document->page();
    HTMLWebSession::Limits limits;
    limits.requests = page.requests;
    limits.bytes = page.bytes;
    limits.pdfViewer = true;
    // std::get needs streamed content here; with another reader it throws, and the error reaches
    // the failure callback given to show().
    auto read = [read = std::get<WebPreviewContent::StreamRead>(page.content.reader), broke](QUrl url,
                                                                                           CancelToken token) {
        return streamWatched(read, std::move(url), std::move(token), broke);
    };
    co_return PreviewWebPage::Document(page.url, WebPreviewContent::StreamRead(std::move(read)), limits);
}

} // namespace

PDFPreviewView::PDFPreviewView(URL url, PreviewWebPage::TimeLimit timeLimit, QWidget* parent)
    : WebPreviewView(new PreviewWebPage(std::move(timeLimit), &PreviewWebPage::usualOpenLink), parent)
    , m_url(std::move(url))
    , m_retryButton(new QPushButton(tr("Try Again")))
{
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page());
    // Above the page, placed by hand: a layout would give it a row of its own.
    m_retryButton->setParent(contentView());
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, &PDFPreviewView::retry);
    contentView()->installEventFilter(this);
    open();
}

PDFPreviewView::~PDFPreviewView() = default;

void PDFPreviewView::open()
{
    if (stopped())
        return;
    // Clearing cancels the old page's work, and the new number below disowns a break report that
    // is already queued.
    page()->clear();
    ++m_showing;
    m_document.reset();
    m_retryButton->hide();
    using Opened = std::shared_ptr<PDFPreviewDocument>;
    // The work has three outcomes: a document, null for an unsupported file, or an exception. Null
    // lets `apply` choose the fallback, which an exception would bypass.
    auto work = [url = m_url](CancelToken token) -> Opened {
        try {
            Opened document = PDFPreviewDocument::open(url, token);
            // A cancelled opening stops here, before the engineLoads() check.
            token.throwIfCancelled();
            // The viewer shows its own failure page for a PDF it cannot load (a file cut short).
            if (!document->engineLoads())
                throw PreviewError::message(tr("No Preview Available"));
            return document;
        } catch (const PreviewError& error) {
            if (error.kind() == PreviewError::Kind::unsupported)
                return nullptr;
            throw;
        }
    };
    QPointer<PDFPreviewView> self(this);
    auto failed = [self](QString text) {
        if (self && !self->stopped())
            self->showFailure(text);
    };
    auto apply = [self](Opened document) {
        if (!self || self->stopped())
            return;
        if (!document) {
            if (self->fallback)
                self->fallback();
            else
                self->showFailure(tr("No Preview Available"));
            return;
        }
        self->m_document = std::move(document);
        self->showPage();
    };
    load<Opened>(std::move(work), std::move(failed), std::move(apply));
}

void PDFPreviewView::showPage()
{
    if (stopped() || !m_document)
        return;
    m_retryButton->hide();
    QPointer<PDFPreviewView> self(this);
    // Each showing carries its own number. The first opening makes it 1 and its page 2; after a
    // retry they are 3 and 4, so a break tagged 2 no longer matches and is dropped.
    auto broke = [self, showing = ++m_showing] {
        if (!self)
            return;
        // Later: the session is still inside its own work.
        QMetaObject::invokeMethod(
            self,
            [self, showing] {
                // Tested on delivery, since the view may have stopped or moved on while the call
                // was queued.
                if (self && !self->stopped() && self->m_showing == showing) {
                    // Must precede showFailure(): clear() hides the problem label. It also drops
                    // the failure callback and the time limit, so the same showing is not reported
                    // twice.
                    self->page()->clear();
                    self->showFailure(tr("No Preview Available"));
                }
            },
            Qt::QueuedConnection);
    };
    // Shares the document instead of moving it out, so m_document stays set and showPage() can run
    // again without reopening the file.
    auto making = [document = m_document, broke](CancelToken token) {
        return pageOf(document, std::move(token), broke);
    };
    page()->show(std::move(making), [self](std::exception_ptr) {
        if (self && !self->stopped())
            self->showFailure(tr("No Preview Available"));
    });
}

void PDFPreviewView::retry()
{
    open();
}

void PDFPreviewView::showFailure(const QString& text)
{
    page()->showProblem(text);
    // The button is placed before it is shown, so it does not appear at an old position first, and
    // then raised above the page, its sibling.
    placeButton();
    m_retryButton->show();
    m_retryButton->raise();
}

bool PDFPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentView() && event->type() == QEvent::Resize)
        placeButton();
    // The filter only observes: the resize still goes on to the content view.
    return WebPreviewView::eventFilter(watched, event);
}

// In a 400 by 300 area a button of 80 by 24 lands at x = (400 - 80) / 2 = 160 and y = 150 + 32 =
// 182.
void PDFPreviewView::placeButton()
{
    const QSize size = m_retryButton->sizeHint();
    const QRect area = contentView()->rect();
    m_retryButton->setGeometry((area.width() - size.width()) / 2, area.height() / 2 + buttonOffset, size.width(),
                               size.height());
}

} // namespace vf
