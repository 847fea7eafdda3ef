#pragma once

#include "Platform/URL.h"
#include "PreviewWebView/WebPreviewView.h"

#include <memory>

class QPushButton;

namespace vf {

class PDFPreviewDocument;

// The preview of a PDF file in the web engine's own viewer, its bytes streamed from the file. A
// failure to open or show it puts its text in the page's problem label with "Try Again" below,
// which opens the file anew from the start. Main thread only.
class PDFPreviewView final : public WebPreviewView {
    Q_OBJECT
public:
    explicit PDFPreviewView(URL url, PreviewWebPage::TimeLimit timeLimit = &PreviewWebPage::usualTimeLimit,
                            QWidget* parent = nullptr);
    ~PDFPreviewView() override;

    const URL& url() const noexcept { return m_url; }
    const std::shared_ptr<PDFPreviewDocument>& document() const noexcept { return m_document; }
    QPushButton* retryButton() const noexcept { return m_retryButton; }

    bool isOpen() const override { return m_document != nullptr; }
    void open() override;
    void showPage() override;
    void retry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFailure(const QString& text);
    void placeButton();

    URL m_url;
    std::shared_ptr<PDFPreviewDocument> m_document;
    QPushButton* m_retryButton;
    // Counts openings and showings, so a stream that breaks after its page was replaced changes
    // nothing.
    qint64 m_showing = 0;
};

} // namespace vf
