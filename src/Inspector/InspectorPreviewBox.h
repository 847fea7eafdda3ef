#pragma once

#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "PreviewsView/RichPreview.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class NotificationCenter;
class PreviewTextSettings;
class QuickLookPreviewView;
struct Notification;

// What the picture box needs of the inspector it stands in.
class InspectorPreviewBoxHost {
public:
    // The URLs the inspector shows now: work for another selection does nothing.
    virtual const std::vector<URL>& shownURLs() const = 0;
    // Whether an item is a placeholder of a server or container copy; such an item shows its icon.
    virtual bool isPlaceholder(const FileEntry& entry) const = 0;
    // The icon the box shows for an item; none: the desktop's icon for its path.
    virtual std::optional<QIcon> iconFor(const FileEntry& entry) const = 0;
    // The rich preview of an item, none for the compact card; the preview calls `fallback` when it
    // later finds it cannot show the file.
    virtual QWidget* makePreview(const FileEntry& item, std::function<void()> fallback) = 0;

protected:
    ~InspectorPreviewBoxHost() = default;
};

// The inspector's picture of what it shows, in a rounded box: the item's icon at once, then its
// content in the compact card or a rich preview; the fanned icons of several items. Its previews
// are made a moment after a selection settles, and a preview of an older selection never shows.
// Main thread.
class InspectorPreviewBox final : public QObject {
    Q_OBJECT
public:
    // Arranges for the work to run later on the main thread. Work of an older selection still
    // runs, and does nothing: a newer schedule or stop() moved the revision on.
    using Scheduler = std::function<void(std::function<void()> work)>;
    using MakePreview = std::function<QWidget*(const FileEntry& item, std::function<void()> fallback)>;
    static constexpr int delayMilliseconds = 80;
    static constexpr int boxHeight = 230;
    static constexpr int richBoxHeight = 340;
    static constexpr int boxRadius = 14;
    static constexpr int iconSide = 160;

    static Scheduler delayedScheduler();
    // The program's rich previews of the kinds this folder's libraries make.
    static MakePreview richPreviews(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                                    RichPreview::Makers makers = {});
    // Up to three icons fanned out in a 160 by 160 image; the angles turn counter-clockwise.
    static QImage stackedIcons(const std::vector<QIcon>& icons);
    static std::vector<double> stackAngles(std::size_t count);

    // The box is a child of `parent`; the host must outlive this.
    InspectorPreviewBox(InspectorPreviewBoxHost& host, Scheduler scheduler, QWidget* parent);
    // A rich preview stops its loads before it goes.
    ~InspectorPreviewBox() override;

    QWidget* box() const noexcept { return m_box; }
    QuickLookPreviewView* preview() const noexcept { return m_preview; }
    QLabel* iconView() const noexcept { return m_icon; }
    QWidget* richPreview() const noexcept { return m_richPreview; }
    QWidget* richBackdrop() const noexcept { return m_richBackdrop; }
    bool isPreviewingContent() const noexcept { return m_previewingContent; }
    bool isStopped() const noexcept { return m_previewingStopped; }

    // A new show of something: previews may come up again.
    void resume() noexcept { m_previewingStopped = false; }
    // The one shown item. The same item keeps its box unless what is up no longer fits it.
    void showItem(const FileEntry& item, bool sameItem, const std::optional<QString>& name);
    // The icon of `item` now, and its content a moment later when it has content to show.
    void schedule(const FileEntry& item, const std::optional<QString>& name);
    // The fanned icons of several items, without a preview.
    void showIcons(const std::vector<FileEntry>& items);
    // Nothing is shown: no preview and no icon.
    void clear();
    // Pending work and a preview being made become worthless; the icon stays as it is. False
    // when discarding the preview started something newer, which is then left alone.
    bool stop();
    // Redraws the icons when "VellFilesIconsLoaded" names a shown item.
    void observeIcons(NotificationCenter& center);

private:
    bool canPreviewContent(const FileEntry& item) const;
    void run(std::uint64_t revision, const FileEntry& item, const std::optional<QString>& name);
    void setIcons(const std::vector<FileEntry>& items);
    void showRich(QWidget* view);
    void removeRichPreview();
    void fallBack(std::uint64_t revision, const FileEntry& item, const std::optional<QString>& name);
    void iconsLoaded(const Notification& notification);

    InspectorPreviewBoxHost& m_host;
    Scheduler m_scheduler;
    QWidget* m_box;
    QuickLookPreviewView* m_preview;
    QLabel* m_icon;
    QWidget* m_richBackdrop;
    QPointer<QWidget> m_richPreview;
    std::vector<FileEntry> m_iconItems;
    std::uint64_t m_revision = 0;
    bool m_previewingContent = false;
    bool m_previewingStopped = false;
};

} // namespace vf
