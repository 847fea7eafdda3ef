/*
 * Shows a section file one page at a time, with a contents header listing its pages. The
 * constructor selects the source and calls open(), which loads the section through the given
 * loader; showSection() then keeps it, fills header and footer and asks for a page. document()
 * supplies a function for a page index, and that function builds the web document through
 * pageDocument(). failure() turns an exception from this work into the text to show.
 */
#include "OneNoteView/OneNotePreviewView.h"

#include "Files/FileReadSource.h"
#include "OneNote/OneNotePageDocument.h"
#include "OneNote/OneNoteSectionFile.h"
#include "OneNote/OneNoteSectionReader.h"
#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/DisplayText.h"

#include <QPointer>

#include <unicode/uchar.h>

#include <cerrno>

namespace vf {
namespace {

// Spaces and invisible characters alone would make an entry that looks empty.
bool showsSomething(const QString& title)
{
    // Goes by whole code points, so a surrogate pair is tested as one character. A title of a
    // space and U+200B shows nothing, while one visible letter is enough.
    for (const char32_t scalar : title.toUcs4()) {
        if (!u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE)
            && !u_hasBinaryProperty(UChar32(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<OneNoteSectionFile> OneNotePreviewView::openSection(std::shared_ptr<const FileReadSource> source,
                                                                    const CancelToken& token)
{
    // A load cancelled before its turn ends here, without opening the section.
    token.throwIfCancelled();
    return OneNoteSectionFile::open(std::move(source), token);
}

// The base class takes the name from url before m_url moves it away; select() therefore reads
// m_url, not the emptied parameter. open() comes last because it copies m_source and m_loader.
OneNotePreviewView::OneNotePreviewView(URL url, Loader loader, PreviewWebPage::TimeLimit timeLimit, QWidget* parent)
    : PagedPreviewView(nameOf(url), new PreviewWebPage(std::move(timeLimit), &PreviewWebPage::usualOpenLink), parent)
    , m_url(std::move(url))
    , m_source(select(m_url))
    , m_loader(std::move(loader))
{
    open();
}

OneNotePreviewView::~OneNotePreviewView() = default;

void OneNotePreviewView::open()
{
    // The work holds copies of the source and loader and no pointer to the view, so it can outlive
    // the view.
    auto work = [selected = m_source, loader = m_loader](CancelToken token) -> std::shared_ptr<OneNoteSectionFile> {
        std::shared_ptr<const FileReadSource> source = selected.get();
        if (!source)
            throw PreviewError::unsupported();
        return loader(std::move(source), token);
    };
    QPointer<OneNotePreviewView> self(this);
    load<std::shared_ptr<OneNoteSectionFile>>(std::move(work), nullptr,
                                              [self](std::shared_ptr<OneNoteSectionFile> section) {
                                                  // A result that comes after the view was destroyed
                                                  // or stopped is dropped.
                                                  if (self && !self->stopped())
                                                      self->showSection(std::move(section));
                                              });
}

void OneNotePreviewView::showSection(std::shared_ptr<OneNoteSectionFile> section)
{
    // Stored before showPage(), since document() gives nothing while m_section is null.
    m_section = std::move(section);
    const std::vector<OneNotePage>& pages = m_section->pages();
    if (pages.empty()) {
        // No pages and no damage means a section that is really empty; with damage, the pages may
        // exist but could not be read.
        if (m_section->damaged() == 0)
            showMessage(QStringLiteral("doc"), tr("This section has no pages."));
        else
            showMessage(QStringLiteral("exclamationmark.triangle"), tr("This file couldn’t be read."));
        return;
    }
    header()->show({}, {}, {}, entries(pages));
    QStringList parts {tr("OneNote")};
    if (m_section->damaged() >= 1)
        parts.append(tr("Some pages couldn’t be read."));
    footer()->show(parts, tr("Scripts and online content are blocked."), std::nullopt);
    showPage();
}

std::vector<PreviewContentsHeader::Entry> OneNotePreviewView::entries(const std::vector<OneNotePage>& pages)
{
    std::vector<PreviewContentsHeader::Entry> made;
    made.reserve(pages.size());
    for (const OneNotePage& page : pages) {
        //: OneNote preview: a page with no title, in its contents.
        const QString title = showsSomething(page.title) ? page.title : tr("Untitled");
        made.emplace_back(DisplayText::oneLine(DisplayText::label(title)), page.level);
    }
    return made;
}

std::optional<PreviewWebPage::DocumentFunction> OneNotePreviewView::document(int index)
{
    // The null and sign tests come before the cast, which would turn -1 into a huge index. With
    // three pages, indexes 0 to 2 pass.
    if (!m_section || index < 0 || std::size_t(index) >= m_section->pages().size())
        return std::nullopt;
    // The function shares the section and copies the page, so it still works after the view lets
    // go of either.
    return [section = m_section, page = m_section->pages()[std::size_t(index)]](CancelToken token) {
        return pageDocument(section, page, std::move(token));
    };
}

QCoro::Task<PreviewWebPage::Document> OneNotePreviewView::pageDocument(std::shared_ptr<OneNoteSectionFile> section,
                                                                       OneNotePage page, CancelToken token)
{
    token.throwIfCancelled();
    const std::shared_ptr<OneNotePageDocument> document =
        co_await OneNotePageDocument::make(std::move(section), std::move(page), OneNotePageDocument::Budget {});
    // Checked again because the token is not passed to make(): a cancellation during the build is
    // noticed only here.
    token.throwIfCancelled();
    const OneNotePageDocument::Limits& limits = document->limits();
    auto read = std::get<WebPreviewContent::Read>(document->content().reader);
    co_return PreviewWebPage::Document(document->url(), std::move(read),
                                       HTMLWebSession::Limits {limits.requests, limits.bytes});
}

QString OneNotePreviewView::failure(std::exception_ptr error)
{
    // Rethrowing lets the handlers sort the error by type. Those that find no special text fall
    // through to the general message at the end, as does a null error.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const OneStoreError& stored) {
        if (stored.value == OneStoreError::Case::unsupportedVersion || stored.value == OneStoreError::Case::encrypted)
            return OneNoteSectionFile::shown(stored).text();
    } catch (const PosixError& posix) {
        // ESTALE gets its own text because selecting the file again helps; other system errors get
        // the general one.
        if (posix.code == ESTALE)
            return tr("This section changed since it was opened. Select it again to see it as it is now.");
    } catch (...) {
    }
    return tr("This page couldn’t be shown.");
}

} // namespace vf
