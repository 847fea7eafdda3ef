#pragma once

#include "Copies/CopyProviders.h"
#include "Model/FileEntry.h"
#include "PreviewsView/RichPreview.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vf {

class Clipboard;
class ElidedLabel;
class MediaAnalysisReader;
class PreviewItem;
class PreviewItemView;
class PreviewView;
class PreviewTextSettings;

// The panel's detail side: a regular file's rich preview (else its fallback card), or a centred
// summary of icon, name, kind and size for anything that is not a regular file on disk.
// Main thread only.
class PreviewFileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 96;
    // The icon of an entry as the file views draw it.
    using IconOf = std::function<QIcon(const FileEntry& entry)>;
    // The icon of an item that has no file to show, as the browser's rows draw it.
    using ItemIconOf = std::function<QIcon(const PreviewItem& item)>;

    PreviewFileView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                    RichPreview::Makers makers, CopyProviders copies, IconOf iconOf, ItemIconOf itemIconOf,
                    QWidget* parent = nullptr);
    ~PreviewFileView() override;

    // Shows `item`, a child of the root chosen in the browser, or the root itself when `item` is
    // none; nothing without a root. `materialized`, a local copy that stands for the item (an
    // extracted archive member), is previewed in its place. A file is previewed only once the view
    // is in a shown window; an archive root is not (the browser lists it).
    void show(const PreviewItem* item, const std::optional<FileEntry>& root,
              const std::optional<URL>& materialized = std::nullopt);
    using QWidget::show;
    // Stops showing; later calls of show() do nothing.
    void close();
    bool isClosed() const noexcept { return m_closed; }

    PreviewItemView* itemView() const noexcept { return m_item; }
    QLabel* icon() const noexcept { return m_icon; }
    ElidedLabel* title() const noexcept { return m_title; }
    ElidedLabel* detail() const noexcept { return m_detail; }
    // The measured size line, set by the browser; hidden while it has no text.
    ElidedLabel* sizeSummary() const noexcept { return m_sizeSummary; }
    // Whether the summary shows rather than a preview.
    bool showsSummary() const;
    // The rich preview shown now, none for the summary or the fallback card.
    PreviewView* rich() const;

    // Told whenever the shown preview changed: whether it can be searched may have changed too.
    std::function<void()> onSearchAvailabilityChanged;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A regular file now, not a link: a file swapped for a link or folder is summarised only.
    static bool isStillRegular(const URL& url);
    // Whether the waiting file is shown now.
    bool previewPending();
    void previewChanged();

    CopyProviders m_copies;
    IconOf m_iconOf;
    ItemIconOf m_itemIconOf;
    PreviewItemView* m_item;
    QWidget* m_summary;
    QLabel* m_icon;
    ElidedLabel* m_title;
    ElidedLabel* m_detail;
    ElidedLabel* m_sizeSummary;
    std::optional<FileEntry> m_pending;
    bool m_closed = false;
};

} // namespace vf
