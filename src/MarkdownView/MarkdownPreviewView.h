#pragma once

#include "Markdown/MarkdownDocument.h"
#include "MarkdownView/MarkdownAsset.h"
#include "MarkdownView/MarkdownAssetRenderers.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "PreviewsView/PreviewFindBar.h"
#include "PreviewsView/PreviewView.h"

#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;

namespace vf {

class MarkdownTextView;
class PreviewTextSearch;

// The preview of a Markdown file: its text rendered off the main thread and shown styled and
// selectable, tables fitted to the width, a footer with the word count, find (Ctrl+F), and links
// that open in the browser or reveal a local file. A document over the Markdown limits shows as
// its plain source. Once the text shows, a drawing pass turns its formulas and diagrams into
// pictures, one at a time offscreen, and puts them in together; it runs again for a new palette,
// and what cannot be drawn keeps its source text. Main thread only.
class MarkdownPreviewView final : public PreviewView, public PreviewDocumentSearch {
    Q_OBJECT
public:
    // Returns once one formula's drawing has had its time.
    using TimeLimit = std::function<QCoro::Task<void>(CancelToken)>;
    // Shows a file selected in its folder: the program's own reveal.
    using Reveal = std::function<void(const URL&)>;
    // Hands a web or mail address to the desktop.
    using OpenURL = std::function<void(const QUrl&)>;

    MarkdownPreviewView(const URL& url, TimeLimit mathTimeLimit, Reveal reveal, QWidget* parent = nullptr,
                        OpenURL openURL = &openInDesktop);
    ~MarkdownPreviewView() override;

    // Two seconds: the time one formula may take to draw.
    static QCoro::Task<void> usualMathTimeLimit(CancelToken token);
    static void openInDesktop(const QUrl& url);

    PreviewDocumentSearch* documentSearch() override { return this; }
    void find(const QString& query) override;
    void findNext(bool backwards) override;
    void stop() override;

    // A click on a link: web and mail addresses go to the desktop, an existing local file is
    // revealed, anything else does nothing. Always handled (true): the text never follows a link.
    bool clickedOnLink(const QString& link);
    // Whether a file is at the URL's path, tested on its bytes; blocks: run on an own thread.
    static bool exists(const URL& url);

    MarkdownTextView* textView() const noexcept { return m_textView; }
    PreviewTextSearch* textSearch() const noexcept { return m_search.get(); }
    QLineEdit* findField() const noexcept { return m_findField; }
    QWidget* findBar() const noexcept { return m_findBar; }
    const QString& query() const noexcept { return m_query; }
    const TimeLimit& mathTimeLimit() const noexcept { return m_mathTimeLimit; }
    // Raised whenever a drawing pass starts or drawing stops: an older pass is stale.
    qint64 renderingRevision() const noexcept { return m_renderingRevision; }
    // No pass starts while set: the view left its window, the window closed, or it was stopped.
    bool renderingStopped() const noexcept { return m_renderingStopped; }
    // The formula and diagram placeholders the last pass found.
    qsizetype placeholdersFound() const noexcept { return m_placeholdersFound; }
    // What draws the pictures of the passes that start from now on; the offscreen renderers
    // unless replaced.
    void setAssetMakers(MarkdownAssetRenderers::Makers makers) { m_assetMakers = std::move(makers); }
    // How many passes put their pictures into the text.
    int picturesApplied() const noexcept { return m_picturesApplied; }

    void showFindBar() override;
    void hideFindBar() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    const QObject* findBarField() const override { return m_findField; }

private:
    void configure();
    // Installs a loaded document.
    void showDocument(MarkdownDocument document);
    void renderAssets();
    static QCoro::Task<void> drawAssets(QPointer<MarkdownPreviewView> view, qint64 revision,
                                        std::vector<MarkdownAsset::Placeholder> placeholders, bool dark,
                                        CancelToken token);
    void applyPictures(const std::vector<MarkdownAsset::Image>& pictures);
    void stopDrawing();
    void stopRendering();
    void renderingFailed();
    void watchWindow();
    bool retired() const;
    static QCoro::Task<void> revealIfExists(QPointer<MarkdownPreviewView> view, URL url);

    PreviewFindBar* m_findBar = nullptr;
    QLineEdit* m_findField = nullptr;
    MarkdownTextView* m_textView = nullptr;
    std::unique_ptr<PreviewTextSearch> m_search;
    std::shared_ptr<QTextDocument> m_document;
    QString m_query;
    qint64 m_renderingRevision = 0;
    bool m_renderingStopped = false;
    qsizetype m_placeholdersFound = 0;
    int m_picturesApplied = 0;
    std::optional<CancelSource> m_drawing;
    MarkdownAssetRenderers::Makers m_assetMakers = MarkdownAssetRenderers::offscreen();
    TimeLimit m_mathTimeLimit;
    Reveal m_reveal;
    OpenURL m_openURL;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace vf
