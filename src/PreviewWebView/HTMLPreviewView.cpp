/*
 * Shows an HTML file as a rendered page or as source text, with a switch between the two and a
 * button that opens it in a web browser. The file is chosen once on another thread, and the
 * preview, the source and the browser check wait on the same shared future. open() loads the
 * document and showPage() puts it into the page; when either fails, the view turns to Source with
 * a note. m_document decides what a return to Preview does: show the page if it is set, load again
 * if it is null.
 */
#include "PreviewWebView/HTMLPreviewView.h"

#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/MimeApplications.h"
#include "Platform/Spawn.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/OwnThread.h"
#include "Syntax/Languages.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {
namespace {

Q_LOGGING_CATEGORY(htmlPreviewLog, "vellfiles.preview")

// Pinned away from the main thread; every error means no file.
HTMLPreviewView::Selected select(const URL& url)
{
    // Shared with the thread, so the promise lives until its value is set even if the view is gone
    // by then.
    auto promise = std::make_shared<std::promise<std::shared_ptr<ChosenFile>>>();
    HTMLPreviewView::Selected selected = promise->get_future().share();
    OwnThread::start([promise, url] {
        std::shared_ptr<ChosenFile> chosen;
        try {
            chosen = std::make_shared<ChosenFile>(url);
        } catch (...) {
        }
        // Reached on success and failure alike, so a get() on the future ends with a file or null
        // and never throws for a failed choice.
        promise->set_value(std::move(chosen));
    });
    return selected;
}

QToolButton* segmentButton(const QString& title)
{
    auto* button = new QToolButton;
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

HTMLPreviewView::HTMLPreviewView(URL url, OpenFile openFile, PreviewWebPage::OpenLink openLink,
                                 PreviewWebPage::TimeLimit timeLimit, PreviewTextSettings& preferences, QWidget* parent)
    : WebPreviewView(new PreviewWebPage(std::move(timeLimit), std::move(openLink)), parent)
    , m_url(std::move(url))
    , m_preferences(preferences)
    , m_selected(select(m_url))
    , m_openFile(openFile ? std::move(openFile) : OpenFile(&HTMLPreviewView::openInBrowser))
    , m_modeControl(new QButtonGroup(this))
    , m_browserButton(new QPushButton(tr("Open in Browser")))
    , m_host(new QWidget)
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    // The two segments sit together, like one control.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // The button ids are the mode values themselves, which lets checkedId() be compared with
    // `preview` and `source` directly.
    for (const auto& [id, title] : {std::pair {preview, tr("Preview")}, std::pair {source, tr("Source")}}) {
        QToolButton* button = segmentButton(title);
        m_modeControl->addButton(button, id);
        segments->addWidget(button);
    }
    m_modeControl->setExclusive(true);
    m_modeControl->button(preview)->setChecked(true);
    row->addLayout(segments);
    row->addStretch(1);
    row->addWidget(m_browserButton);
    // idClicked comes from clicks, not from setChecked(), so showSource() can check the Source
    // button without entering modeChanged().
    connect(m_modeControl, &QButtonGroup::idClicked, this, &HTMLPreviewView::modeChanged);
    connect(m_browserButton, &QPushButton::clicked, this, &HTMLPreviewView::openBrowser);

    placeUnderBar(bar, m_host);
    auto* hosted = new QVBoxLayout(m_host);
    hosted->setContentsMargins(0, 0, 0, 0);
    hosted->setSpacing(0);
    hosted->addWidget(page());

    showBlockedNote();
    // Needs the Preview button checked already; open() returns at once in any other mode.
    open();
}

HTMLPreviewView::~HTMLPreviewView() = default;

int HTMLPreviewView::selectedSegment() const
{
    return m_modeControl->checkedId();
}

CodePreviewView* HTMLPreviewView::sourceView() const noexcept
{
    return m_source;
}

void HTMLPreviewView::showBlockedNote()
{
    footer()->show({tr("HTML")}, tr("Scripts and online content are blocked."), std::nullopt);
}

void HTMLPreviewView::open()
{
    if (selectedSegment() != preview)
        return;
    using Opened = std::shared_ptr<HTMLPreviewDocument>;
    // Takes copies of the address and the future, because the work runs apart from the view and
    // waits in get() until the file is chosen.
    auto work = [url = m_url, selected = m_selected](CancelToken token) -> Opened {
        try {
            std::shared_ptr<ChosenFile> chosen = selected.get();
            if (!chosen || token.isCancelled())
                return nullptr;
            return HTMLPreviewDocument::open(url, std::move(chosen), token);
        } catch (...) {
            // The document's own errors are not shown: the source and its note are.
            return nullptr;
        }
    };
    QPointer<HTMLPreviewView> self(this);
    load<Opened>(std::move(work), nullptr, [self](Opened document) {
        if (!self)
            return;
        self->m_document = std::move(document);
        if (self->m_document) {
            self->showPage();
        } else {
            // Dropped first so that showSource() builds a new source view and reads the file
            // again, instead of showing one kept from an earlier switch.
            self->dropSource();
            self->showSource(true);
        }
    });
}

void HTMLPreviewView::showPage()
{
    // Makes repeated calls harmless: a page that has its web view, or a task under way, is left
    // alone. modeChanged() relies on this when it returns to a page kept behind the source.
    if (stopped() || selectedSegment() != preview || page()->webView() || page()->task() || !m_document)
        return;
    QPointer<HTMLPreviewView> self(this);
    // The function holds its own reference to the document, so resetting m_document meanwhile
    // doesn't take it away.
    page()->show([document = m_document](CancelToken token) { return served(document, std::move(token)); },
                 [self](std::exception_ptr) {
                     if (self)
                         self->previewFailed();
                 });
}

QCoro::Task<PreviewWebPage::Document> HTMLPreviewView::served(std::shared_ptr<HTMLPreviewDocument> document,
                                                              CancelToken token)
{
    // Stops a cancelled showing before the file is verified.
    token.throwIfCancelled();
    // A file changed since it was opened is not shown from the old reading.
    co_await document->verify(token);
    // The document's content must be the buffered kind; std::get throws for a streamed one.
    auto read = std::get<WebPreviewContent::Read>(document->content().reader);
    co_return PreviewWebPage::Document(document->url(), std::move(read),
                                       HTMLWebSession::Limits {32, 3 * TextFile::limit + 8'388'608});
}

void HTMLPreviewView::previewFailed()
{
    // Reset even when Source is the chosen mode: the next return to Preview then goes through
    // open() and doesn't try the failed document again.
    m_document.reset();
    if (selectedSegment() != preview)
        return;
    dropSource();
    showSource(true);
}

void HTMLPreviewView::dropSource()
{
    if (!m_source)
        return;
    m_source->stop();
    m_source->hide();
    m_source->setParent(nullptr);
    // Deletion waits for the event loop, so calls still running inside the source view can finish.
    // Clearing the pointer makes showSource() build another.
    m_source->deleteLater();
    m_source = nullptr;
}

void HTMLPreviewView::showSource(bool unavailable)
{
    if (stopped())
        return;
    m_modeControl->button(source)->setChecked(true);
    // A page already on screen stays for a later return to Preview.
    if (!page()->isShowing()) {
        cancelLoad();
        page()->clear();
    }
    page()->hide();
    // The source view is kept between switches; going back and forth reads the file once unless
    // dropSource() came between.
    if (!m_source) {
        auto read = [selected = m_selected](CancelToken token) {
            std::shared_ptr<ChosenFile> chosen = selected.get();
            // No file could be chosen, so the read fails with ESTALE.
            if (!chosen)
                throw PosixError(ESTALE);
            return HTMLPreviewDocument::source(*chosen, token);
        };
        m_source = new CodePreviewView(std::move(read), Languages::html(), m_preferences);
        // The layout gives the new view to m_host as its parent, which then owns it.
        m_host->layout()->addWidget(m_source);
    }
    m_source->show();
    if (unavailable) {
        footer()->show({tr("HTML")}, tr("Preview unavailable. Showing source."), std::nullopt);
    } else {
        footer()->show({tr("HTML")}, std::nullopt, std::nullopt);
        footer()->collapse(true);
    }
}

void HTMLPreviewView::modeChanged(int segment)
{
    if (stopped())
        return;
    if (segment == source) {
        showSource(false);
        return;
    }
    if (m_source)
        m_source->hide();
    page()->show();
    showBlockedNote();
    // With a document at hand, showPage() either makes the page or leaves the existing one.
    // Without one, a load already running is waited for and not started twice.
    if (m_document)
        showPage();
    else if (!isLoading())
        open();
}

void HTMLPreviewView::openBrowser()
{
    if (stopped())
        return;
    spawn(browse(QPointer<HTMLPreviewView>(this), m_selected, m_url), "HTMLPreviewView.openBrowser");
}

QCoro::Task<void> HTMLPreviewView::browse(QPointer<HTMLPreviewView> view, Selected selected, URL url)
{
    // Runs before the first suspension, while the caller's view still exists. From the await on,
    // the view may be gone and the QPointer must be tested before use.
    ++view->m_openingBrowser;
    // Waiting for the choice and asking the file system can both block, so they run on an own
    // thread.
    auto check = [selected] {
        const std::shared_ptr<ChosenFile> chosen = selected.get();
        return chosen && isPlainFile(*chosen);
    };
    const bool plain = co_await OwnThread::run(std::move(check));
    if (!view)
        co_return;
    --view->m_openingBrowser;
    // Tested again here because the view may have been stopped during the wait.
    if (plain && !view->stopped())
        view->m_openFile(url);
}

bool HTMLPreviewView::isPlainFile(const ChosenFile& chosen)
{
    try {
        return chosen.withParent([](int parent, const std::string& name, const struct statx&) {
            struct stat status {};
            // Looks the name up in the parent directory's descriptor without following a link at
            // the name: a symbolic link, a directory or a vanished file answers false.
            return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
        });
    } catch (...) {
        return false;
    }
}

void HTMLPreviewView::openInBrowser(const URL& url)
{
    OwnThread::start([url] {
        // The web browser, even where an editor is the default for HTML files.
        const MimeApplications::Choice choice = MimeApplications::forType(QStringLiteral("x-scheme-handler/https"));
        // Only the first application is considered. If it runs in a terminal, nothing is opened
        // and the later ones are not tried.
        if (choice.applications.empty() || choice.applications.front().entry.terminal)
            return;
        const MimeApplications::Application& browser = choice.applications.front();
        // A failed start is logged and not shown, as this thread has no tie to the view.
        if (!ApplicationLaunch::open(browser.entry, {url}))
            qCWarning(htmlPreviewLog).noquote() << "Could not start" << browser.id;
    });
}

} // namespace vf
