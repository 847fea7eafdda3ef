#pragma once

#include "Platform/URL.h"
#include "PreviewWebView/PagedPreviewView.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;
class OneNoteSectionFile;
// Declared only: the store's header would bring its FileNode beside the pane's.
struct OneNotePage;

// The preview of a OneNote section, one page at a time in the locked-down web view, under a
// contents header of its pages by level. The section is opened once and held while the view
// lives; each showing of a page gets a fresh page document, so its budget and cache belong to
// that one showing. Main thread only.
class OneNotePreviewView final : public PagedPreviewView {
    Q_OBJECT
public:
    // Opens the section; blocking, run off the main thread.
    using Loader = std::function<std::shared_ptr<OneNoteSectionFile>(std::shared_ptr<const FileReadSource>,
                                                                     const CancelToken&)>;
    // The file pinned once for the view's life; nullptr when it could not be.

    // Opens the section as the section file does, after a cancellation check.
    static std::shared_ptr<OneNoteSectionFile> openSection(std::shared_ptr<const FileReadSource> source,
                                                           const CancelToken& token);

    explicit OneNotePreviewView(URL url, Loader loader = &openSection,
                                PreviewWebPage::TimeLimit timeLimit = &PreviewWebPage::usualTimeLimit,
                                QWidget* parent = nullptr);
    ~OneNotePreviewView() override;

    const URL& url() const noexcept { return m_url; }
    const std::shared_ptr<OneNoteSectionFile>& section() const noexcept { return m_section; }

    bool isOpen() const override { return m_section != nullptr; }
    void open() override;
    std::optional<PreviewWebPage::DocumentFunction> document(int index) override;
    QString failure(std::exception_ptr error) override;

    // One contents entry per page, "Untitled" for a title with nothing visible in it.
    static std::vector<PreviewContentsHeader::Entry> entries(const std::vector<OneNotePage>& pages);

private:
    void showSection(std::shared_ptr<OneNoteSectionFile> section);
    static QCoro::Task<PreviewWebPage::Document> pageDocument(std::shared_ptr<OneNoteSectionFile> section,
                                                              OneNotePage page, CancelToken token);

    URL m_url;
    std::shared_ptr<OneNoteSectionFile> m_section;
    Selected m_source;
    Loader m_loader;
};

} // namespace vf
