#include "PreviewWebView/WebPreviewView.h"

namespace vf {

WebPreviewView::WebPreviewView(PreviewWebPage* page, QWidget* parent)
    : PreviewView(parent)
    , m_page(page)
{
}

void WebPreviewView::stop()
{
    m_stopped = true;
    cancelLoad();
    m_page->clear();
}

} // namespace vf
