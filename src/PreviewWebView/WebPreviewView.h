#pragma once

#include "PreviewsView/PreviewView.h"
#include "PreviewWebView/PreviewWebPage.h"

namespace vf {

// Stand-in for the base of web-rendered previews, until web previews exist: a preview holding one
// page host, which stopping (or leaving the window) clears. Main thread only.
class WebPreviewView : public PreviewView {
    Q_OBJECT
public:
    explicit WebPreviewView(PreviewWebPage* page, QWidget* parent = nullptr);

    PreviewWebPage* page() const noexcept { return m_page; }
    bool stopped() const noexcept { return m_stopped; }

    void stop() override;
    // Shows the page again; called when a stopped preview is reopened.
    virtual void showPage() {}

private:
    PreviewWebPage* m_page;
    bool m_stopped = false;
};

} // namespace vf
