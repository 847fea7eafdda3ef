#pragma once

#include "Model/FileEntry.h"
#include "PreviewsView/RichPreview.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewItemView;
class PreviewTextSettings;

// The panel's detail side: a regular file's rich preview (else its fallback card), or a centred
// summary of name and kind for anything that is not a regular file on disk. Main thread only.
class PreviewFileView final : public QWidget {
    Q_OBJECT
public:
    PreviewFileView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                    RichPreview::Makers makers, QWidget* parent = nullptr);
    ~PreviewFileView() override;

    // Shows `entry`, none for nothing. A file is previewed only once the view is in a shown window.
    void show(const std::optional<FileEntry>& entry);
    using QWidget::show;
    // Stops showing; later calls of show() do nothing.
    void close();
    bool isClosed() const noexcept { return m_closed; }

    PreviewItemView* itemView() const noexcept { return m_item; }
    QLabel* title() const noexcept { return m_title; }
    QLabel* detail() const noexcept { return m_detail; }
    QLabel* sizeSummary() const noexcept { return m_sizeSummary; }
    // Whether the summary shows rather than a preview.
    bool showsSummary() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A regular file now, not a link: a file swapped for a link or folder is summarised only.
    static bool isStillRegular(const URL& url);
    void previewPending();

    PreviewItemView* m_item;
    QWidget* m_summary;
    QLabel* m_title;
    QLabel* m_detail;
    QLabel* m_sizeSummary;
    std::optional<FileEntry> m_pending;
    bool m_closed = false;
};

} // namespace vf
