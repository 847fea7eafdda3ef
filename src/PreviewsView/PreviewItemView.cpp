#include "PreviewsView/PreviewItemView.h"

#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/RichPreview.h"

#include <QVBoxLayout>

namespace vf {

PreviewItemView::PreviewItemView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                                 QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_clipboard(clipboard)
    , m_media(media)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

PreviewItemView::~PreviewItemView()
{
    if (m_rich)
        m_rich->stop();
}

void PreviewItemView::setItem(const URL& url, ContentType contentType)
{
    dropViews();
    const qint64 revision = ++m_revision;
    m_url = url;
    m_contentType = contentType;
    QPointer<PreviewItemView> self(this);
    // The rich view may give up from inside its own load: the card replaces it afterwards.
    auto fallback = [self, revision] {
        if (self && self->m_revision == revision)
            QMetaObject::invokeMethod(self, [self, revision] {
                if (self && self->m_revision == revision)
                    self->showCard();
            }, Qt::QueuedConnection);
    };
    m_rich = RichPreview::makeView(url, contentType, m_preferences, m_clipboard, m_media, std::move(fallback), this);
    if (m_rich) {
        layout()->addWidget(m_rich);
        m_rich->show();
        return;
    }
    showCard();
}

void PreviewItemView::clear()
{
    dropViews();
    ++m_revision;
    m_url.reset();
}

void PreviewItemView::reload()
{
    if (m_url)
        setItem(*m_url, m_contentType);
}

void PreviewItemView::showCard()
{
    dropViews();
    if (!m_url)
        return;
    m_card = new QuickLookPreviewView(QuickLookPreviewView::Style::normal, this);
    layout()->addWidget(m_card);
    m_card->QWidget::show();
    m_card->show(*m_url);
}

void PreviewItemView::dropViews()
{
    if (m_rich) {
        m_rich->stop();
        m_rich->hide();
        m_rich->deleteLater();
        m_rich = nullptr;
    }
    if (m_card) {
        m_card->close();
        m_card->hide();
        m_card->deleteLater();
        m_card = nullptr;
    }
}

} // namespace vf
