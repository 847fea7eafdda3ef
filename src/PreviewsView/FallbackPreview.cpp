/*
 * Shows a file as a card: setFile blanks the card and starts a coroutine that reads the file's
 * facts on another thread, and apply fills in the texts and picture once they arrive. setFile and
 * closeCard both raise m_revision and cancel the read in progress, so a late result is recognised
 * by its old revision and dropped. The picture is kept as it was read and fitted to the label
 * again on every resize.
 */
#include "PreviewsView/FallbackPreview.h"

#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "WindowSheets/ElidedLabel.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

QIcon typeIcon(ContentType type)
{
    if (!type)
        return QIcon::fromTheme(QStringLiteral("text-x-generic"));
    const QMimeType& mime = type.mimeType();
    // The theme's icon for the exact type comes first, and the one for its generic family serves
    // as the fallback.
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
}

namespace {

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

FallbackPreview::FallbackPreview(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_image(new QLabel(this))
    , m_name(new ElidedLabel(Qt::ElideMiddle, this))
    , m_kind(new QLabel(this))
    , m_date(new QLabel(this))
{
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(1, 1);
    // A label with a pixmap otherwise asks for at least the pixmap's size, and the card could not
    // shrink below the picture it shows.
    m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    for (QLabel* label : {m_kind, m_date}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    m_date->setVisible(style == Style::normal);

    auto* column = new QVBoxLayout(this);
    const int margin = style == Style::normal ? 24 : 8;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(4);
    column->addWidget(m_image, 1);
    column->addSpacing(8);
    column->addWidget(m_name);
    column->addWidget(m_kind);
    column->addWidget(m_date);
}

FallbackPreview::~FallbackPreview()
{
    m_cancel.cancel();
}

void FallbackPreview::setFile(const std::optional<URL>& url, const std::optional<QString>& name)
{
    if (m_closed)
        return;
    ++m_revision;
    m_cancel.cancel();
    m_cancel = CancelSource();
    m_url = url;
    m_facts = FallbackFacts();
    m_image->clear();
    m_kind->clear();
    m_date->clear();
    m_shownName = url ? name : std::nullopt;
    m_name->setText(m_shownName ? *m_shownName : url ? url->displayName() : QString());
    m_picture = url ? Picture::loading : Picture::none;
    Q_EMIT pictureChanged();
    if (url)
        spawn(loadFacts(QPointer<FallbackPreview>(this), m_revision, m_cancel.token(), *url, pictureSide()),
              "FallbackPreview.load");
}

// Passes references to the card's own members, so setFile must not clear m_url or m_shownName
// before it has read its arguments.
void FallbackPreview::reload()
{
    setFile(m_url, m_shownName);
}

void FallbackPreview::closeCard()
{
    m_closed = true;
    ++m_revision;
    m_cancel.cancel();
}

// Static, with its parameters by value: the coroutine may outlive the card, and the QPointer tells
// it so after the wait.
QCoro::Task<void> FallbackPreview::loadFacts(QPointer<FallbackPreview> card, qint64 revision, CancelToken token,
                                             URL url, int side)
{
    auto read = [url, side, token] { return FallbackFacts::read(url, side, token); };
    auto facts = co_await OwnThread::runUnlessCancelled(token, std::move(read));
    // If file A starts as revision 1 and file B as revision 2, A's late facts fail the comparison
    // 1 != 2. The null test on the card has to precede the read of its revision.
    if (!facts || !card || card->m_revision != revision || token.isCancelled())
        co_return;
    card->apply(std::move(*facts));
}

void FallbackPreview::apply(FallbackFacts facts)
{
    m_facts = std::move(facts);
    m_name->setText(m_shownName.value_or(m_facts.name));
    QString kind = capitalised(m_facts.type ? m_facts.type.comment() : QString());
    if (m_style == Style::normal && m_facts.size)
        kind = kind.isEmpty() ? Format::bytes(*m_facts.size) : kind + QStringLiteral(" · ") + Format::bytes(*m_facts.size);
    m_kind->setText(kind);
    m_date->setText(m_facts.modified ? Format::date(m_facts.modified) : QString());
    m_picture = m_facts.picture.isNull() ? Picture::icon : Picture::decoded;
    showPicture();
    Q_EMIT pictureChanged();
}

// The longer side in device pixels: a 300 by 200 label at ratio 2 gives 600, and a 20 by 10 label
// at ratio 1 is raised to 64. A label with no size yet counts as 1024 by 1024.
int FallbackPreview::pictureSide() const
{
    const QSize area = m_image->size().isValid() && !m_image->size().isEmpty() ? m_image->size() : QSize(1024, 1024);
    const double ratio = devicePixelRatioF();
    return std::clamp(int(std::max(area.width(), area.height()) * ratio), 64, 4096);
}

void FallbackPreview::showPicture()
{
    const QSize area = m_image->size().expandedTo(QSize(16, 16));
    if (m_picture == Picture::decoded) {
        QPixmap pixmap = QPixmap::fromImage(m_facts.picture);
        const double ratio = devicePixelRatioF();
        // Large pictures shrink and small ones keep their size. At ratio 2, a 1000 by 500 picture
        // in a 300 by 300 label becomes 600 by 300 pixels, drawn as 300 by 150.
        if (pixmap.width() > area.width() * ratio || pixmap.height() > area.height() * ratio)
            pixmap = pixmap.scaled(area * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        m_image->setPixmap(pixmap);
    } else if (m_picture == Picture::icon) {
        const int side = std::min({area.width(), area.height(), m_style == Style::normal ? 128 : 64});
        m_image->setPixmap(typeIcon(m_facts.type).pixmap(side, side));
    }
}

// Fits the picture from the stored facts, so repeated resizing does not add up scaling losses, and
// the file is not read again.
void FallbackPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showPicture();
}

void FallbackPreview::setCaptionShown(bool shown)
{
    m_captionShown = shown;
    m_name->setVisible(shown);
    m_kind->setVisible(shown);
    m_date->setVisible(shown && m_style == Style::normal);
}

QString FallbackPreview::nameText() const
{
    return m_name->text();
}

QString FallbackPreview::kindText() const
{
    return m_kind->text();
}

QString FallbackPreview::dateText() const
{
    return m_date->text();
}

} // namespace vf
