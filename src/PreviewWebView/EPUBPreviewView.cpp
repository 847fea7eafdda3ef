/*
 * Loads an EPUB book off the main thread and shows it one chapter at a time, with links between
 * chapters followed inside the view. open() waits for the pinned file, runs the loader and fills
 * the header; only then can document() answer with a function that makes a chapter's page.
 * openMember() turns a link into a chapter index and leaves its fragment in m_fragment, which
 * document() takes for the next page. Work that may outlast the view holds copies or a QPointer,
 * not a bare `this`.
 */
#include "PreviewWebView/EPUBPreviewView.h"

#include "Files/FileReadSource.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/DisplayText.h"
#include "Support/TextFile.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vf {

EPUBBook EPUBPreviewView::openBook(std::shared_ptr<const FileReadSource> source, const CancelToken& token)
{
    return EPUBBook::open(std::move(source), std::nullopt, token);
}

EPUBPreviewView::EPUBPreviewView(URL url, Loader loader, PreviewWebPage::TimeLimit timeLimit,
                                 EPUBChapterDocument::Reader reader, QWidget* parent)
    : PagedPreviewView(nameOf(url), new PreviewWebPage(std::move(timeLimit), &PreviewWebPage::usualOpenLink), parent)
    , m_url(std::move(url))
    , m_source(select(m_url))
    , m_loader(std::move(loader))
    , m_reader(std::move(reader))
{
    // A virtual call in a constructor reaches this class's own open(); it stands last because it
    // copies m_source and m_loader.
    open();
}

EPUBPreviewView::~EPUBPreviewView() = default;

void EPUBPreviewView::open()
{
    auto work = [selected = m_source, loader = m_loader](CancelToken token) -> EPUBBook {
        // Blocks until the file has been pinned, which is why it belongs in the work and not in
        // open() itself.
        std::shared_ptr<const FileReadSource> source = selected.get();
        if (!source)
            throw PreviewError::unsupported();
        token.throwIfCancelled();
        return loader(std::move(source), token);
    };
    QPointer<EPUBPreviewView> self(this);
    load<EPUBBook>(std::move(work), nullptr, [self](EPUBBook book) {
        if (!self || self->stopped())
            return;
        // The book must be in place before showPage(), as document() answers nothing without it.
        self->m_book = std::move(book);
        show(*self->header(), *self->m_book);
        self->footer()->show({}, tr("Scripts and online content are blocked."), std::nullopt);
        self->showPage();
    });
}

void EPUBPreviewView::show(PreviewContentsHeader& header, const EPUBBook& book)
{
    QStringList details;
    for (const QString* text : {&book.title, &book.authors, &book.publisher, &book.language}) {
        if (!text->isEmpty())
            details.append(*text);
    }
    std::vector<PreviewContentsHeader::Entry> entries;
    entries.reserve(book.chapters.size());
    // One entry per chapter, in book order and with none left out: openMember() selects the header
    // entry by the chapter's index.
    for (const EPUBBook::Chapter& chapter : book.chapters)
        entries.emplace_back(DisplayText::oneLine(DisplayText::label(chapter.title)), 0);
    header.show(book.title, book.authors, details.join(u'\n'), entries);
}

std::optional<PreviewWebPage::DocumentFunction> EPUBPreviewView::document(int index)
{
    if (!m_book)
        return std::nullopt;
    HTMLWebSession::OpenLink openMember = [self = QPointer<EPUBPreviewView>(this)](const QUrl& url) {
        if (self)
            self->openMember(url);
    };
    // Taking the fragment empties m_fragment, so it applies to one showing and a chapter chosen
    // later from the header opens without it. The book is copied, so the function doesn't depend
    // on the view.
    return [book = *m_book, index, reader = m_reader, fragment = std::exchange(m_fragment, {}),
            openMember = std::move(openMember)](CancelToken token) {
        return chapter(book, index, reader, fragment, openMember, std::move(token));
    };
}

void EPUBPreviewView::openMember(const QUrl& url)
{
    if (!m_book || stopped())
        return;
    QStringList path;
    try {
        path = HTMLPreviewDocument::components(url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery), url);
    } catch (const PreviewError&) {
        // An address that yields no member path is treated like a link to an unknown member: the
        // shown chapter stays.
        return;
    }
    const auto& chapters = m_book->chapters;
    const auto found = std::find_if(chapters.begin(), chapters.end(),
                                    [&](const EPUBBook::Chapter& chapter) { return chapter.path == path; });
    if (found == chapters.end())
        return;
    // Set before showPage(), since document() consumes it. It stays percent-encoded, so "a%20b" is
    // kept as written until chapter() puts it on the address.
    m_fragment = url.fragment(QUrl::FullyEncoded);
    header()->select(int(found - chapters.begin()));
    showPage();
}

QCoro::Task<PreviewWebPage::Document> EPUBPreviewView::chapter(EPUBBook book, int index,
                                                               EPUBChapterDocument::Reader reader, QString fragment,
                                                               HTMLWebSession::OpenLink openMember, CancelToken token)
{
    // A new document for each call; the read that follows and the page's reader share it, and with
    // it the cache.
    const std::shared_ptr<EPUBChapterDocument> document = EPUBChapterDocument::make(std::move(book), index, reader);
    // An oversized or unreadable chapter fails here, before a web view is made; the page's first
    // request is then answered from the cache.
    co_await document->read(document->url(), token);
    // Holds for buffered content only; std::get throws if the document's content is streamed.
    auto read = std::get<WebPreviewContent::Read>(document->content().reader);
    QUrl shown = document->url();
    if (!fragment.isEmpty())
        shown.setFragment(fragment, QUrl::TolerantMode);
    PreviewWebPage::Document page(shown, std::move(read), HTMLWebSession::Limits {32, 3 * TextFile::limit + 8'388'608});
    page.openMember = std::move(openMember);
    co_return page;
}

} // namespace vf
