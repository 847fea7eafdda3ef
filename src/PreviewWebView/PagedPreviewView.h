#pragma once

#include "PreviewsView/PreviewContentsHeader.h"
#include "PreviewWebView/WebPreviewView.h"

#include <future>
#include <memory>
#include <optional>

namespace vf {

class FileReadSource;
class URL;

// The base of documents shown a page at a time (notebook sections, book chapters): a contents
// header over the page host, showing the page the header selects. A subclass loads its
// document, fills the header and answers document(index) with the function that makes a page.
class PagedPreviewView : public WebPreviewView {
    Q_OBJECT
public:
    // The file pinned away from the main thread; no source when it cannot be.
    using Selected = std::shared_future<std::shared_ptr<const FileReadSource>>;

    explicit PagedPreviewView(const QString& name, PreviewWebPage* host = new PreviewWebPage, QWidget* parent = nullptr);

    PreviewContentsHeader* header() const noexcept { return m_header; }

    // What makes the page at the index; none when there is nothing to show.
    virtual std::optional<PreviewWebPage::DocumentFunction> document(int index);
    // The text shown when a page fails.
    virtual QString failure(std::exception_ptr error);
    void back();
    void forward();
    void showPage() override;

protected:
    static Selected select(const URL& url);
    // The name the header shows: the file's name without its extension.
    static QString nameOf(const URL& url);

private:
    PreviewContentsHeader* m_header;
};

} // namespace vf
