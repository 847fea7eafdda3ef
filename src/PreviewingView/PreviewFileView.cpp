/*
 * Keeps two stacked pages, a centred summary and a preview of a file's content, and decides which
 * one is up. show() goes back to the summary, fills in its text and icon and, if the entry passes
 * the checks for a regular file, parks it in m_pending. previewPending() takes it from there and
 * turns to the preview page, at once or from showEvent() when the window was still hidden. The
 * listener hears of the outcome through previewChanged(), and close() ends the cycle for good.
 */
#include "PreviewingView/PreviewFileView.h"

#include "Archives/ArchiveKind.h"
#include "Previewing/PreviewItem.h"
#include "PreviewsView/PreviewItemView.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace vf {

PreviewFileView::PreviewFileView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                                 RichPreview::Makers makers, CopyProviders copies, IconOf iconOf,
                                 ItemIconOf itemIconOf, QWidget* parent)
    : QWidget(parent)
    , m_copies(std::move(copies))
    , m_iconOf(std::move(iconOf))
    , m_itemIconOf(std::move(itemIconOf))
    , m_item(new PreviewItemView(preferences, clipboard, media, nullptr, std::move(makers)))
    , m_summary(new QWidget)
    , m_icon(new QLabel)
    , m_title(new ElidedLabel(Qt::ElideMiddle))
    , m_detail(new ElidedLabel(Qt::ElideMiddle))
    , m_sizeSummary(new ElidedLabel(Qt::ElideRight))
{
    setObjectName(QStringLiteral("previewFileView"));
    // The stack becomes this widget's layout(), which showsSummary(), show() and previewPending()
    // cast back to QStackedLayout unchecked, so the layout must stay of this type. Adding the
    // pages makes them children of this widget, and the first one added, the summary, is current
    // from the start.
    auto* stack = new QStackedLayout(this);
    stack->addWidget(m_summary);
    stack->addWidget(m_item);
    auto* column = new QVBoxLayout(m_summary);
    // The summary stays 16 pixels clear of either side.
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(10);
    // This stretch and its twin after the labels keep the block centred in height.
    column->addStretch();
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    // The name below says what the icon shows.
    m_icon->setAccessibleName(QString());
    m_icon->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    // Names are drawn as they are, never as markup.
    for (ElidedLabel* label : {m_title, m_detail, m_sizeSummary}) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch();
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    for (ElidedLabel* label : {m_detail, m_sizeSummary}) {
        QFont small = label->font();
        small.setPointSizeF(12);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    m_sizeSummary->hide();
    ThemeStyleView::bind(*this, ThemeSurfaceRole::preview);
    ThemeStyleView::bind(*m_summary, ThemeSurfaceRole::preview);
}

PreviewFileView::~PreviewFileView() = default;

bool PreviewFileView::isStillRegular(const URL& url)
{
    // lstat() reports on a link itself instead of following it, so a link to a regular file fails
    // S_ISREG. A missing file or a URL that is not a file's gives false too.
    struct stat status {};
    return url.isFileURL() && ::lstat(url.path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool PreviewFileView::showsSummary() const
{
    return static_cast<QStackedLayout*>(layout())->currentWidget() == m_summary;
}

PreviewView* PreviewFileView::rich() const
{
    return showsSummary() ? nullptr : m_item->richView();
}

void PreviewFileView::previewChanged()
{
    if (onSearchAvailabilityChanged)
        onSearchAvailabilityChanged();
}

void PreviewFileView::show(const PreviewItem* item, const std::optional<FileEntry>& root,
                           const std::optional<URL>& materialized)
{
    if (m_closed)
        return;
    auto* stack = static_cast<QStackedLayout*>(layout());
    // The old preview goes and the summary comes up before anything is decided, so a call without
    // a root or with a refused entry leaves the summary. Dropping m_pending keeps a file from an
    // earlier call from appearing at the next show event.
    m_item->clear();
    stack->setCurrentWidget(m_summary);
    m_sizeSummary->setText(QString());
    m_sizeSummary->hide();
    m_pending.reset();
    if (!root) {
        m_title->setText(QString());
        m_detail->setText(QString());
        m_icon->clear();
        previewChanged();
        return;
    }
    // An archive member has no entry of its own on disk until it was extracted.
    const std::optional<FileEntry> extracted = materialized ? FileEntry::fromURL(*materialized) : std::nullopt;
    // The entry can be null when the item has none. The icon then comes from m_itemIconOf and no
    // preview follows. Name and kind come from the item even when a local copy supplies the entry.
    const FileEntry* entry = extracted ? &*extracted : item ? item->entry() : &*root;
    m_title->setText(item ? item->name() : root->displayName());
    m_detail->setText(item ? item->kind() : root->kind());
    const QIcon icon = entry ? (m_iconOf ? m_iconOf(*entry) : QIcon())
                             : (item && m_itemIconOf ? m_itemIconOf(*item) : QIcon());
    if (icon.isNull())
        m_icon->clear();
    else
        m_icon->setPixmap(icon.pixmap(QSize(iconSize, iconSize)));
    // An archive root is listed by the browser beside; one chosen inside a folder is previewed.
    const bool listed = !item && archiveKind(entry ? entry->url().lastPathComponent() : std::string()).has_value();
    // The entry's own fields are a snapshot, so the disk is asked last, once the cheaper tests
    // have passed.
    if (entry && !listed && entry->isRegular() && !entry->isSymlink() && !m_copies.isPlaceholder(entry->url())
        && isStillRegular(entry->url())) {
        m_pending = *entry;
        previewPending();
    }
    previewChanged();
}

bool PreviewFileView::previewPending()
{
    // The card shows nothing outside a shown window: the file waits until then.
    if (!m_pending || !window()->isVisible())
        return false;
    // Copied before reset() destroys the stored entry. Emptying m_pending first means the file is
    // handed over once, however many show events follow.
    const FileEntry entry = *m_pending;
    m_pending.reset();
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(m_item);
    m_item->setItem(entry.url(), ContentType::of(entry.contentType()));
    return true;
}

void PreviewFileView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (previewPending())
        previewChanged();
}

void PreviewFileView::close()
{
    // With m_pending empty and show() refusing further calls, a later show event finds nothing to
    // preview.
    m_closed = true;
    m_pending.reset();
    m_item->clear();
    onSearchAvailabilityChanged = nullptr;
}

} // namespace vf
