#pragma once

#include "Model/ContentType.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/RichPreview.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewTextSettings;

// The preview of one file inside a preview window: its rich preview when its name and type give
// one, else (also when the rich preview later finds the file unsupported) the fallback card.
// Each item gets fresh views, so nothing of the previous one can reach it. Main thread only.
class PreviewItemView final : public QWidget {
    Q_OBJECT
public:
    // `makers` adds the views of kinds made above this folder.
    PreviewItemView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                    QWidget* parent = nullptr, RichPreview::Makers makers = {});
    ~PreviewItemView() override;

    // Call once the view is in a window: the card shows nothing outside one. A file whose name
    // gives no type (README, LICENSE) is typed by its first bytes, read off the main thread.
    void setItem(const URL& url, ContentType contentType);
    void clear();
    // Shows the item again from its file.
    void reload();

    const std::optional<URL>& item() const noexcept { return m_url; }
    // The type the item is shown as; none while its content is being looked at.
    ContentType contentType() const noexcept { return m_contentType; }
    bool isTyping() const noexcept { return m_typing; }
    // The type of a file by its name and first bytes; the default type when it cannot be read
    // (only a regular file is read: a FIFO never blocks). Blocks.
    static ContentType sniff(const URL& url);
    // What shows the item now: one of the two.
    PreviewView* richView() const noexcept { return m_rich; }
    QuickLookPreviewView* cardView() const noexcept { return m_card; }

private:
    static QCoro::Task<void> typeThenShow(QPointer<PreviewItemView> self, qint64 revision, CancelToken token, URL url);
    void showAs(ContentType contentType);
    void showCard();
    void dropViews();

    PreviewTextSettings& m_preferences;
    Clipboard* m_clipboard;
    MediaAnalysisReader& m_media;
    RichPreview::Makers m_makers;
    std::optional<URL> m_url;
    ContentType m_contentType;
    QPointer<PreviewView> m_rich;
    QPointer<QuickLookPreviewView> m_card;
    // Moves on with every item: a rich view's late fallback for an earlier item is ignored.
    qint64 m_revision = 0;
    CancelSource m_typingCancel;
    bool m_typing = false;
};

} // namespace vf
