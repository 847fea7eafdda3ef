#pragma once

#include "Platform/URL.h"
#include "PreviewWeb/EPUBBook.h"
#include "PreviewWeb/EPUBChapterDocument.h"
#include "PreviewWebView/PagedPreviewView.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace vf {

class FileReadSource;

// The preview of an EPUB book, one chapter per page in the locked-down web view, under a contents
// header of the book's title, authors and chapters. Each showing of a chapter gets a fresh
// chapter document, so its allowances and cache belong to that one showing. Main thread only.
class EPUBPreviewView final : public PagedPreviewView {
    Q_OBJECT
public:
    // Reads the book; blocking, run off the main thread.
    using Loader = std::function<EPUBBook(std::shared_ptr<const FileReadSource>, const CancelToken&)>;
    // The file pinned once for the view's life; nullptr when it could not be.

    static EPUBBook openBook(std::shared_ptr<const FileReadSource> source, const CancelToken& token);

    // `reader` reads the chapters' members (the archive worker's unless a test hands in another).
    explicit EPUBPreviewView(URL url, Loader loader = &openBook,
                             PreviewWebPage::TimeLimit timeLimit = &PreviewWebPage::usualTimeLimit,
                             EPUBChapterDocument::Reader reader = &EPUBChapterDocument::workerRead,
                             QWidget* parent = nullptr);
    ~EPUBPreviewView() override;

    const URL& url() const noexcept { return m_url; }
    const std::optional<EPUBBook>& book() const noexcept { return m_book; }

    bool isOpen() const override { return m_book.has_value(); }
    void open() override;
    std::optional<PreviewWebPage::DocumentFunction> document(int index) override;

    // A link of the shown chapter to another member of the book: the chapter it names is shown,
    // at the link's fragment. A link to anything else of the book does nothing.
    void openMember(const QUrl& url);

    using PagedPreviewView::show;
    // Title, authors, the four metadata lines as the tool tip, and one entry per chapter.
    static void show(PreviewContentsHeader& header, const EPUBBook& book);

private:
    static QCoro::Task<PreviewWebPage::Document> chapter(EPUBBook book, int index, EPUBChapterDocument::Reader reader,
                                                         QString fragment, HTMLWebSession::OpenLink openMember,
                                                         CancelToken token);

    URL m_url;
    std::optional<EPUBBook> m_book;
    Selected m_source;
    Loader m_loader;
    EPUBChapterDocument::Reader m_reader;
    // Where the next chapter shown opens: the fragment of the link that chose it.
    QString m_fragment;
};

} // namespace vf
