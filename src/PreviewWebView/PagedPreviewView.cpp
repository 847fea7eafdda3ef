/*
 * Turns the header's selected index into a page in the host. A selection in the header, back() and
 * forward() all lead to showPage(), which asks the virtual document() for a function and shows its
 * page, or clears the host when there is none. The header alone holds the current index.
 */
#include "PreviewWebView/PagedPreviewView.h"

#include "Files/FileReadSource.h"
#include "Support/OwnThread.h"

#include <QPointer>

namespace vf {

PagedPreviewView::PagedPreviewView(const QString& name, PreviewWebPage* host, QWidget* parent)
    : WebPreviewView(host, parent)
    , m_header(new PreviewContentsHeader(name))
{
    placeUnderBar(m_header, page());
    m_header->onSelect = [view = QPointer<PagedPreviewView>(this)](int) {
        if (view)
            view->showPage();
    };
}

PagedPreviewView::Selected PagedPreviewView::select(const URL& url)
{
    auto promise = std::make_shared<std::promise<std::shared_ptr<const FileReadSource>>>();
    Selected selected = promise->get_future().share();
    OwnThread::start([promise, url] {
        // Stays null on any exception, so set_value() is reached either way and a waiter gets an
        // answer instead of a broken promise.
        std::shared_ptr<const FileReadSource> source;
        try {
            source = std::make_shared<const FileReadSource>(url);
        } catch (...) {
        }
        promise->set_value(std::move(source));
    });
    return selected;
}

QString PagedPreviewView::nameOf(const URL& url)
{
    return QString::fromStdString(url.deletingPathExtension().lastPathComponent());
}

std::optional<PreviewWebPage::DocumentFunction> PagedPreviewView::document(int)
{
    return std::nullopt;
}

// An override must expect a null pointer: the page host passes one for its own failures, such as a
// passed time limit.
QString PagedPreviewView::failure(std::exception_ptr)
{
    return tr("No Preview Available");
}

void PagedPreviewView::showPage()
{
    std::optional<PreviewWebPage::DocumentFunction> made;
    if (!stopped())
        made = document(m_header->selected());
    if (!made) {
        page()->clear();
        return;
    }
    page()->show(std::move(*made), [view = QPointer<PagedPreviewView>(this)](std::exception_ptr error) {
        if (view)
            view->page()->showProblem(view->failure(error));
    });
}

void PagedPreviewView::back()
{
    // Also stops at a negative index.
    if (stopped() || m_header->selected() <= 0)
        return;
    m_header->select(m_header->selected() - 1);
    showPage();
}

void PagedPreviewView::forward()
{
    // With three pages the last index is 2, and 2 + 1 >= 3 stops; an empty header stops too.
    if (stopped() || m_header->selected() + 1 >= m_header->count())
        return;
    m_header->select(m_header->selected() + 1);
    showPage();
}

} // namespace vf
