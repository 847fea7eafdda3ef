/*
 * Takes one document at a time through a chain of steps: show() clears the page and spawns
 * prepare(), which awaits the document and hands it to load(), which builds a session and a view
 * and starts the time limit. showIfReady() ends the spinner once the navigation has committed and,
 * for a streamed document, its first bytes are on their way. Failures meet in fail(), which clears
 * the page before calling back. clear() advances m_revision, by which a late prepare() or
 * first-bytes report finds itself stale.
 */
#include "PreviewWebView/PreviewWebPage.h"

#include "Platform/OneShot.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "PreviewsView/PreviewSpinner.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <memory>
#include <utility>
#include <variant>

namespace vf {

namespace {

// Says once that a streamed document's first bytes are on their way, or that its body ended.
struct FirstBytes {
    std::function<void()> arrived;
    void tell()
    {
        // Emptied before the call, so later chunks, the end of the body or a nested call find
        // nothing left to tell.
        if (auto told = std::exchange(arrived, nullptr))
            told();
    }
};

QCoro::Task<void> produceTelling(WebPreviewStream::Send send, CancelToken token,
                                 std::function<QCoro::Task<void>(WebPreviewStream::Send, CancelToken)> produce,
                                 std::shared_ptr<FirstBytes> first)
{
    WebPreviewStream::Send telling = [send = std::move(send), first](QByteArray chunk) {
        first->tell();
        return send(std::move(chunk));
    };
    // Named, not awaited as a temporary: g++ 12 destroys the temporaries of a co_await twice.
    QCoro::Task<void> produced = produce(std::move(telling), std::move(token));
    co_await produced;
    // An empty body sends no chunk; without this call such a document would spin until the time
    // limit. A producer that throws skips it.
    first->tell();
}

QCoro::Task<WebPreviewStream> streamTelling(QUrl url, CancelToken token, WebPreviewContent::StreamRead read,
                                            QUrl document, std::shared_ptr<FirstBytes> first)
{
    QCoro::Task<WebPreviewStream> reading = read(url, token);
    WebPreviewStream stream = co_await reading;
    // Only the document's own stream counts, not an image or another resource it asks for.
    // Fragments are ignored, so a document URL ending in #page=2 matches a request without it.
    if (url.adjusted(QUrl::RemoveFragment) == document.adjusted(QUrl::RemoveFragment)) {
        stream.produce = [inner = std::move(stream.produce), first](WebPreviewStream::Send send, CancelToken token) {
            return produceTelling(std::move(send), std::move(token), inner, first);
        };
    }
    co_return stream;
}

} // namespace

PreviewWebPage::Document::Document(QUrl url, WebPreviewContent::Read read, HTMLWebSession::Limits limits,
                                   QString trustedScript)
    : url(std::move(url))
    , content(WebPreviewContent::buffered(std::move(read)))
    , limits(limits)
    , trustedScript(std::move(trustedScript))
{
}

PreviewWebPage::Document::Document(QUrl url, WebPreviewContent::StreamRead stream, HTMLWebSession::Limits limits)
    : url(std::move(url))
    , content(WebPreviewContent::streamed(std::move(stream)))
    , limits(limits)
{
}

QCoro::Task<void> PreviewWebPage::usualTimeLimit(CancelToken token)
{
    using namespace std::chrono_literals;
    QCoro::Task<void> sleeping = sleepFor(8s, std::move(token));
    co_await sleeping;
}

void PreviewWebPage::usualOpenLink(const QUrl& url)
{
    if (HTMLWebSession::isWebLink(url))
        QDesktopServices::openUrl(url);
}

// An empty function for either argument is replaced by the usual one, so both members can be
// called unchecked.
PreviewWebPage::PreviewWebPage(TimeLimit timeLimit, OpenLink openLink, QWidget* parent)
    : QWidget(parent)
    , m_problem(new QLabel(this))
    , m_spinner(new PreviewSpinner(this))
    , m_timeLimit(timeLimit ? std::move(timeLimit) : TimeLimit(&usualTimeLimit))
    , m_openLink(openLink ? std::move(openLink) : OpenLink(&usualOpenLink))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    QFont font = m_problem->font();
    font.setPointSize(12);
    m_problem->setFont(font);
    // Text that looks like markup, such as a file name with <b> in it, is shown literally.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_spinner->hide();
}

PreviewWebPage::~PreviewWebPage()
{
    // Cancels pending work and ties the session's deletion to that of the view, which goes with
    // this widget as its child.
    clear();
}

void PreviewWebPage::show(DocumentFunction document, Failed failed)
{
    // Must come first: clear() would wipe the callback and the task that are set below.
    clear();
    m_failed = std::move(failed);
    m_spinner->show();
    m_spinner->raise();
    m_spinner->startAnimation();
    CancelSource task;
    // Stored before the coroutine is created. QCoro tasks start at once, so a document function
    // that never suspends lets prepare() finish within this call, and prepare() resets m_task.
    m_task = task;
    spawn(prepare(QPointer<PreviewWebPage>(this), m_revision, task.token(), std::move(document)),
          "PreviewWebPage.show");
}

// Static, with a guarded pointer, because the page may be destroyed during the wait.
QCoro::Task<void> PreviewWebPage::prepare(QPointer<PreviewWebPage> page, qint64 revision, CancelToken token,
                                          DocumentFunction document)
{
    std::optional<Document> made;
    std::exception_ptr error;
    try {
        QCoro::Task<Document> making = document(token);
        made.emplace(co_await making);
    } catch (...) {
        // Kept rather than reported here, so that the check below also silences errors of a
        // superseded showing.
        error = std::current_exception();
    }
    if (token.isCancelled() || !page || page->m_revision != revision)
        co_return;
    page->m_task.reset();
    if (error)
        page->fail(error);
    else
        page->load(std::move(*made));
}

void PreviewWebPage::load(Document document)
{
    // The engine commits a navigation as soon as the reply starts, before any byte of it: a
    // streamed document counts as shown once its first bytes are sent, so one whose bytes never
    // come still meets the time limit.
    if (auto* stream = std::get_if<WebPreviewContent::StreamRead>(&document.content.reader)) {
        auto first = std::make_shared<FirstBytes>();
        first->arrived = [page = QPointer<PreviewWebPage>(this), revision = m_revision] {
            if (page && page->m_revision == revision)
                page->bytesArrived();
        };
        // `stream` points into the very reader being assigned; the capture moves the old function
        // out before the new one replaces it.
        document.content.reader = WebPreviewContent::StreamRead(
            [read = std::move(*stream), url = document.url, first](QUrl asked, CancelToken token) {
                return streamTelling(std::move(asked), std::move(token), read, url, first);
            });
        // Set before the navigation starts, so that a commit alone cannot end the spinner.
        m_awaitingBytes = true;
    }
    auto* session = new HTMLWebSession(document.url, std::move(document.content), document.limits, m_openLink);
    auto* view = new QWebEngineView(this);
    view->setPage(session->makePage(view, document.trustedScript));
    // The engine's own menu downloads, saves and opens windows.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &PreviewWebPage::showContextMenu);
    session->onFailure = [page = QPointer<PreviewWebPage>(this)] {
        if (page)
            page->fail(nullptr);
    };
    session->onCommit = [page = QPointer<PreviewWebPage>(this)] {
        if (page)
            page->committed();
    };
    session->onMemberLink = std::move(document.openMember);
    m_session = session;
    m_webView = view;
    // A new child widget lies on top of its siblings and would cover the spinner.
    view->stackUnder(m_spinner);
    view->setGeometry(rect());
    view->QWidget::show();
    // Loading comes after the callbacks and members are in place, so that an early commit or
    // failure finds them.
    view->page()->load(document.url);

    // The limit starts here and not in show(), so the time spent making the document does not
    // count towards it.
    CancelSource timeout;
    m_timeout = timeout;
    spawn(limitTime(QPointer<PreviewWebPage>(this), m_timeLimit, timeout.token()), "PreviewWebPage.timeLimit");
}

QCoro::Task<void> PreviewWebPage::limitTime(QPointer<PreviewWebPage> page, TimeLimit timeLimit, CancelToken token)
{
    QCoro::Task<void> waiting = timeLimit(token);
    co_await waiting;
    // A cancelled limit completes early and without error; unchecked, it would fail a page that
    // has just been shown. clear() cancels this token, so no revision is needed.
    if (!token.isCancelled() && page)
        page->fail(nullptr);
}

void PreviewWebPage::fail(std::exception_ptr error)
{
    // Taken out before clear() drops it. A second failure finds no callback, and because the page
    // is already cleared, the callback may call showProblem() or show() without its result being
    // wiped.
    Failed failed = std::move(m_failed);
    clear();
    if (failed)
        failed(error);
}

void PreviewWebPage::committed()
{
    m_committed = true;
    showIfReady();
}

void PreviewWebPage::bytesArrived()
{
    m_awaitingBytes = false;
    showIfReady();
}

void PreviewWebPage::showIfReady()
{
    // Commit and first bytes may come in either order; whichever is second passes. A document
    // served whole awaits no bytes and passes on its commit.
    if (!m_committed || m_awaitingBytes)
        return;
    m_isShowing = true;
    m_spinner->stopAnimation();
    m_spinner->hide();
    // A limit left running would later fail the shown page. m_failed is kept, so a failure after
    // this point still reaches the caller.
    if (m_timeout) {
        m_timeout->cancel();
        m_timeout.reset();
    }
}

void PreviewWebPage::clear()
{
    ++m_revision;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (m_timeout) {
        m_timeout->cancel();
        m_timeout.reset();
    }
    m_failed = nullptr;
    m_isShowing = false;
    m_committed = false;
    m_awaitingBytes = false;
    m_spinner->stopAnimation();
    m_spinner->hide();
    m_problem->hide();
    if (m_session)
        m_session->close();
    // Later, and the view first: this may run inside one of the page's own signals, and a
    // profile must outlive its pages.
    QWebEngineView* view = std::exchange(m_webView, nullptr);
    HTMLWebSession* session = std::exchange(m_session, nullptr);
    if (view) {
        view->stop();
        view->disconnect(this);
        // The view lives until the event loop deletes it, so it is hidden at once.
        view->hide();
        if (session)
            connect(view, &QObject::destroyed, session, &QObject::deleteLater);
        view->deleteLater();
    } else if (session) {
        session->deleteLater();
    }
}

void PreviewWebPage::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->QWidget::show();
    m_problem->raise();
    // The label's height depends on its text, so it is laid out anew.
    layoutParts();
}

bool PreviewWebPage::isSpinning() const
{
    return m_spinner->isAnimating();
}

void PreviewWebPage::showContextMenu(const QPoint& position)
{
    QWebEngineView* view = m_webView.data();
    if (!view)
        return;
    // May be null, hence the checks below: Copy is then disabled and Copy Link left out.
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    QWebEnginePage* page = view->page();
    auto* menu = new QMenu(view);
    // popup() returns at once, so the menu cannot be a local object; it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(tr("Copy"));
    copy->setEnabled(request && !request->selectedText().isEmpty());
    // With the page as context object, the connection goes when the page does, and the captured
    // pointer is not used after that.
    connect(copy, &QAction::triggered, page, [page] { page->triggerAction(QWebEnginePage::Copy); });
    if (request && request->linkUrl().isValid()) {
        QAction* copyLink = menu->addAction(tr("Copy Link"));
        connect(copyLink, &QAction::triggered, page,
                [page] { page->triggerAction(QWebEnginePage::CopyLinkToClipboard); });
    }
    menu->popup(view->mapToGlobal(position));
}

void PreviewWebPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void PreviewWebPage::layoutParts()
{
    if (m_webView)
        m_webView->setGeometry(rect());
    const QSize spinner = m_spinner->size();
    m_spinner->move((width() - spinner.width()) / 2, (height() - spinner.height()) / 2);
    // Leaves 24 pixels on each side: a width of 400 gives a label of 352 at x = 24. Below 48 the
    // width stays at 0 instead of turning negative.
    const int labelWidth = std::max(0, width() - 48);
    const int labelHeight = m_problem->heightForWidth(labelWidth);
    // heightForWidth() gives -1 when a widget has no such height; the size hint stands in then.
    const int shownHeight = labelHeight > 0 ? labelHeight : m_problem->sizeHint().height();
    m_problem->setGeometry((width() - labelWidth) / 2, (height() - shownHeight) / 2, labelWidth, shownHeight);
}

} // namespace vf
