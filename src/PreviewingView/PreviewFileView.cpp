#include "PreviewingView/PreviewFileView.h"

#include "PreviewsView/PreviewItemView.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace vf {

PreviewFileView::PreviewFileView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                                 RichPreview::Makers makers, QWidget* parent)
    : QWidget(parent)
    , m_item(new PreviewItemView(preferences, clipboard, media, nullptr, std::move(makers)))
    , m_summary(new QWidget)
    , m_title(new QLabel)
    , m_detail(new QLabel)
    , m_sizeSummary(new QLabel)
{
    setObjectName(QStringLiteral("previewFileView"));
    auto* stack = new QStackedLayout(this);
    stack->addWidget(m_summary);
    stack->addWidget(m_item);
    auto* column = new QVBoxLayout(m_summary);
    column->setSpacing(10);
    column->addStretch();
    for (QLabel* label : {m_title, m_detail, m_sizeSummary}) {
        // Names are shown as they are, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch();
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    for (QLabel* label : {m_detail, m_sizeSummary}) {
        QFont small = label->font();
        small.setPointSizeF(12);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    m_sizeSummary->hide();
}

PreviewFileView::~PreviewFileView() = default;

bool PreviewFileView::isStillRegular(const URL& url)
{
    struct stat status {};
    return url.isFileURL() && ::lstat(url.path().c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool PreviewFileView::showsSummary() const
{
    return static_cast<QStackedLayout*>(layout())->currentWidget() == m_summary;
}

void PreviewFileView::show(const std::optional<FileEntry>& entry)
{
    if (m_closed)
        return;
    auto* stack = static_cast<QStackedLayout*>(layout());
    m_item->clear();
    stack->setCurrentWidget(m_summary);
    m_sizeSummary->clear();
    m_sizeSummary->hide();
    m_title->setText(entry ? entry->displayName() : QString());
    m_detail->setText(entry ? entry->kind() : QString());
    m_pending.reset();
    if (!entry || !entry->isRegular() || entry->isSymlink() || !isStillRegular(entry->url()))
        return;
    m_pending = entry;
    previewPending();
}

void PreviewFileView::previewPending()
{
    // The card shows nothing outside a shown window: the file waits until then.
    if (!m_pending || !window()->isVisible())
        return;
    const FileEntry entry = *m_pending;
    m_pending.reset();
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(m_item);
    m_item->setItem(entry.url(), ContentType::of(entry.contentType()));
}

void PreviewFileView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    previewPending();
}

void PreviewFileView::close()
{
    m_closed = true;
    m_pending.reset();
    m_item->clear();
}

} // namespace vf
