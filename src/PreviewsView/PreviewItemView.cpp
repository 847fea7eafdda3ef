/*
 * Decides which view shows a file and replaces it when the item changes. setItem() drops the old
 * views, then goes straight to showAs() or first lets typeThenShow() find the type on another
 * thread. showAs() tries a rich view and otherwise calls showCard(). Late results carry the
 * m_revision they started with, and are dropped once setItem() or clear() has raised it.
 */
#include "PreviewsView/PreviewItemView.h"

#include "Platform/SmallFile.h"
#include "Platform/Spawn.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/RichPreview.h"
#include "Support/OwnThread.h"

#include <QMimeDatabase>
#include <QVBoxLayout>

#include <limits>

#include <unistd.h>

namespace vf {

PreviewItemView::PreviewItemView(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                                 QWidget* parent, RichPreview::Makers makers)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_clipboard(clipboard)
    , m_media(media)
    , m_makers(std::move(makers))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

namespace {

// Bytes the type of a file is read from.
constexpr qint64 sniffBytes = 16 * 1024;

bool namesNoType(ContentType type)
{
    // reload() passes back the type found earlier, so a file typed as empty or unknown is read
    // afresh then, while another type is kept.
    return !type || type.isDefault() || type.name() == QLatin1String("application/x-zerosize");
}

} // namespace

PreviewItemView::~PreviewItemView()
{
    m_typingCancel.cancel();
    if (m_rich)
        m_rich->stop();
}

ContentType PreviewItemView::sniff(const URL& url)
{
    const ContentType byName = ContentType::forFileName(url.lastPathComponent());
    auto opened = SmallFile::open(url.path(), std::numeric_limits<std::int64_t>::max(), SmallFile::Links::refuse);
    if (!opened)
        return byName;
    QByteArray head(int(std::min<std::int64_t>(opened->size, sniffBytes)), '\0');
    qsizetype got = 0;
    // read() may return fewer bytes than asked for, so the loop goes on until the buffer is full,
    // the file ends or an error occurs.
    while (got < head.size()) {
        const ssize_t n = ::read(opened->fd.get(), head.data() + got, std::size_t(head.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    // Cuts the unread zero bytes, which would otherwise count as content.
    head.truncate(got);
    const ContentType byContent =
        ContentType::of(QMimeDatabase().mimeTypeForFileNameAndData(url.displayName(), head));
    return byContent ? byContent : byName;
}

void PreviewItemView::setItem(const URL& url, ContentType contentType)
{
    dropViews();
    m_typingCancel.cancel();
    m_typing = false;
    const qint64 revision = ++m_revision;
    // From reload(), url refers to the value inside m_url, so m_url must not be reset before this
    // line.
    m_url = url;
    m_contentType = contentType;
    if (namesNoType(contentType)) {
        m_typing = true;
        m_contentType = ContentType();
        m_typingCancel = CancelSource();
        spawn(typeThenShow(QPointer<PreviewItemView>(this), revision, m_typingCancel.token(), url),
              "PreviewItemView.type");
        return;
    }
    showAs(contentType);
}

QCoro::Task<void> PreviewItemView::typeThenShow(QPointer<PreviewItemView> self, qint64 revision, CancelToken token,
                                                URL url)
{
    // Named first: g++ 12 mishandles a lambda temporary in the awaited expression.
    auto read = [url] { return sniff(url); };
    auto type = co_await OwnThread::runUnlessCancelled(token, std::move(read));
    // The view may be gone or hold another item after the wait; self is tested before its revision
    // is read.
    if (!type || !self || self->m_revision != revision)
        co_return;
    self->m_typing = false;
    self->m_contentType = *type;
    self->showAs(*type);
}

void PreviewItemView::showAs(ContentType contentType)
{
    const qint64 revision = m_revision;
    // Needs m_url to be set: setItem() does so, and clear() raises the revision so that a late
    // typing never gets here.
    const URL url = *m_url;
    QPointer<PreviewItemView> self(this);
    // The rich view may give up from inside its own load: the card replaces it afterwards.
    auto fallback = [self, revision] {
        // Queued, because showCard() stops and drops the rich view, which may still be running the
        // call. The revision is compared again inside, as the item can change before the queued
        // call runs.
        if (self && self->m_revision == revision)
            QMetaObject::invokeMethod(self, [self, revision] {
                if (self && self->m_revision == revision)
                    self->showCard();
            }, Qt::QueuedConnection);
    };
    m_rich = RichPreview::makeView(url, contentType, m_preferences, m_clipboard, m_media, std::move(fallback), this,
                                   m_makers);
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
    m_typingCancel.cancel();
    m_typing = false;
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
    // Named through QWidget because the card has its own show() that takes a file.
    m_card->QWidget::show();
    m_card->show(*m_url);
}

void PreviewItemView::dropViews()
{
    if (m_rich) {
        m_rich->stop();
        m_rich->hide();
        // Deleted later, from the event loop, since the view may have a call in progress; it is
        // hidden now and the pointer is cleared, so richView() no longer returns it.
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
