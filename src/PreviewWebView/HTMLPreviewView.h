#pragma once

#include "Platform/URL.h"
#include "PreviewWebView/WebPreviewView.h"

#include <QPointer>

#include <functional>
#include <future>
#include <memory>

class QButtonGroup;
class QPushButton;

namespace vf {

class ChosenFile;
class CodePreviewView;
class HTMLPreviewDocument;
class PreviewTextSettings;

// The preview of one local HTML file: the page in the locked-down web view, or its source, as the
// "Preview"/"Source" control chooses, with "Open in Browser" beside it. A page that cannot be
// shown, or no longer matches its file, falls back to the source with a note. Main thread only.
class HTMLPreviewView final : public WebPreviewView {
    Q_OBJECT
public:
    enum Segment { preview = 0, source = 1 };
    using OpenFile = std::function<void(const URL&)>;
    // The file pinned once for the view's life; nullptr when it could not be.
    using Selected = std::shared_future<std::shared_ptr<ChosenFile>>;

    // Without `openFile` the browser button opens the file in the desktop's web browser; links and
    // the time limit go to the page host.
    HTMLPreviewView(URL url, OpenFile openFile, PreviewWebPage::OpenLink openLink, PreviewWebPage::TimeLimit timeLimit,
                    PreviewTextSettings& preferences, QWidget* parent = nullptr);
    ~HTMLPreviewView() override;

    bool isOpen() const override { return m_document != nullptr; }
    void open() override;
    void showPage() override;

    // The actions of the two controls.
    void modeChanged(int segment);
    void openBrowser();

    const URL& url() const noexcept { return m_url; }
    QButtonGroup* modeControl() const noexcept { return m_modeControl; }
    int selectedSegment() const;
    QPushButton* browserButton() const noexcept { return m_browserButton; }
    QWidget* host() const noexcept { return m_host; }
    CodePreviewView* sourceView() const noexcept;
    const std::shared_ptr<HTMLPreviewDocument>& document() const noexcept { return m_document; }
    // Open in Browser requests still finding out whether the file is a regular one.
    int openingBrowser() const noexcept { return m_openingBrowser; }

    // Hands the file to the desktop's default https handler, started by argument list; nothing
    // when there is none. Returns at once.
    static void openInBrowser(const URL& url);

private:
    void previewFailed();
    void showSource(bool unavailable);
    void dropSource();
    void showBlockedNote();
    static bool isPlainFile(const ChosenFile& chosen);
    static QCoro::Task<PreviewWebPage::Document> served(std::shared_ptr<HTMLPreviewDocument> document,
                                                        CancelToken token);
    static QCoro::Task<void> browse(QPointer<HTMLPreviewView> view, Selected selected, URL url);

    URL m_url;
    PreviewTextSettings& m_preferences;
    Selected m_selected;
    OpenFile m_openFile;
    QButtonGroup* m_modeControl;
    QPushButton* m_browserButton;
    QWidget* m_host;
    QPointer<CodePreviewView> m_source;
    std::shared_ptr<HTMLPreviewDocument> m_document;
    int m_openingBrowser = 0;
};

} // namespace vf
