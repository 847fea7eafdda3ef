/*
 * Builds and paints the card of one item: caption, image, name, size, date and a row of pills that
 * compare it with another item. show() works out the texts and pills from the facts of both items.
 * The full texts stay in m_name, m_size and m_date, and elide() cuts them to the card's width
 * again whenever that changes. Thumbnails::image() decodes a picture away from the calling thread,
 * and setThumbnail() puts such a picture in place of the icon.
 */
#include "WindowSheets/ItemCard.h"

#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "WindowSheets/SheetFont.h"
#include "Theme/SystemColors.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

// The sum of the 14 on the left and the 14 on the right in the constructor's contents margins;
// change them together.
constexpr int kInset = 28;   // the stack's side insets, taken from the widths of its lines

// The note is part of the key a translation is looked up by, so changing it loses the existing
// translation just as changing the text would.
QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("ItemCard", text, note);
}

QLabel* lineLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(parent);
    // Names come from files, so anything in them that looks like markup has to appear literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

ThumbnailView::ThumbnailView(QWidget* parent)
    : QWidget(parent)
{
}

void ThumbnailView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void ThumbnailView::setPicture(bool picture)
{
    m_isPicture = picture;
    update();
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return;
    // Sizes are compared in logical units: 256 pixels at a ratio of 2 count as 128. The image is
    // then fitted to the view, enlarged if it is smaller, and centred. A 200 by 100 image in a
    // view of 64 by 64 is drawn 64 by 32, starting 16 down.
    const QSizeF logical = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    const QSizeF fitted = logical.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(std::round((width() - fitted.width()) / 2), std::round((height() - fitted.height()) / 2),
                        std::round(fitted.width()), std::round(fitted.height()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // An icon has its own outline and is drawn bare; a picture gets rounded corners and a border.
    if (!m_isPicture) {
        painter.drawImage(target, m_image);
        return;
    }
    QPainterPath clip;
    clip.addRoundedRect(target, 5, 5);
    painter.save();
    painter.setClipPath(clip);
    painter.drawImage(target, m_image);
    // Lifts the clip before the border is drawn, so the clip's edge can't cut into the line.
    painter.restore();
    painter.setPen(QPen(SystemColors::separator(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 4.5, 4.5);
}

PillView::PillView(const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_tint(tint)
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(sheetFont(10, QFont::DemiBold));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, tint);
    m_label->setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 2, 7, 2);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString PillView::text() const
{
    return m_label->text();
}

QSize PillView::sizeHint() const
{
    // Adds the layout's margins, 7 on each side and 2 above and below. With the fixed size policy
    // this hint is the pill's size, so both places must agree.
    return m_label->sizeHint() + QSize(14, 4);
}

void PillView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::withAlpha(m_tint, 0.16));
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

ItemCard::ItemCard(const QString& caption, URL url, const QIcon& icon, QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
{
    const QColor secondary = SystemColors::secondaryLabel(palette());
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(2);
    stack->setContentsMargins(14, 12, 14, 14);
    stack->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_captionLabel = lineLabel(this, sheetFont(10, QFont::DemiBold), secondary);
    QFont captionFont = m_captionLabel->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_captionLabel->setFont(captionFont);
    m_captionLabel->setText(caption.toUpper());
    stack->addWidget(m_captionLabel, 0, Qt::AlignHCenter);
    // The stack's own spacing of 2 is added to this, which makes the visible gap 10.
    stack->addSpacing(10 - 2);

    m_imageView = new ThumbnailView(this);
    m_imageView->setFixedSize(imageSide, imageSide);
    const qreal scale = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 2.0;
    QImage image = icon.pixmap(QSize(imageSide, imageSide), scale).toImage();
    m_imageView->setImage(image);
    stack->addWidget(m_imageView, 0, Qt::AlignHCenter);
    stack->addSpacing(10 - 2);

    m_name = m_url.displayName();
    m_nameLabel = lineLabel(this, sheetFont(13, QFont::DemiBold), palette().color(QPalette::WindowText));
    m_nameLabel->setToolTip(Format::tildePath(m_url));
    stack->addWidget(m_nameLabel);
    m_sizeLabel = lineLabel(this, sheetFont(11), secondary);
    stack->addWidget(m_sizeLabel);
    m_dateLabel = lineLabel(this, sheetFont(11), secondary);
    stack->addWidget(m_dateLabel);
    stack->addSpacing(8 - 2);

    m_pillHolder = new QWidget(this);
    // A fixed height keeps the card equally tall with and without pills.
    m_pillHolder->setFixedHeight(18);
    m_pills = new QHBoxLayout(m_pillHolder);
    m_pills->setContentsMargins(0, 0, 0, 0);
    m_pills->setSpacing(6);
    m_pills->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_pillHolder);
    // Needs the labels and the pill holder to exist, and puts the name into its label for the
    // first time.
    elide();
}

QString ItemCard::sizeLine(const ItemFacts& facts, const ItemFacts& other)
{
    QStringList parts;
    if (facts.isFolder)
        parts << (facts.files ? Format::count(*facts.files, localized("item", "plural"), localized("items", "plural"))
                              : localized("Folder", "Kind of item"));
    else if (facts.kind)
        parts << *facts.kind;
    if (facts.bytes) {
        QString size = Format::bytes(*facts.bytes);
        // Two different sizes can round to the same text, which would make the items look equally
        // big. In that case the exact number of bytes is shown instead.
        if (other.bytes && *other.bytes != *facts.bytes && Format::bytes(*other.bytes) == size)
            size = Format::count(*facts.bytes, localized("byte", "plural"), localized("bytes", "plural"));
        parts << size;
    }
    return parts.join(QStringLiteral(" · "));
}

QString ItemCard::dateLine(const ItemFacts& facts)
{
    return localized("Modified %1", "Conflict sheet: the item’s modification date").arg(Format::date(facts.modified));
}

// Equal digests settle the matter, so "Identical" stands alone whatever the dates say. Otherwise a
// pill marks the item that is ahead, and the other card gets no counterpart. Facts missing on
// either side give no pill.
std::vector<ItemCard::Pill> ItemCard::pills(const ItemFacts& facts, const ItemFacts& other)
{
    if (facts.digest && other.digest && *facts.digest == *other.digest)
        return {Pill{localized("Identical", "Conflict sheet: both items hold the same bytes"), SystemColors::gray()}};
    std::vector<Pill> shown;
    // Positive when this item is the later one. A difference of up to 1000 ms counts as the same
    // time: 1500 ms gives "Newer", 1000 ms does not.
    if (facts.modified && other.modified && other.modified->msecsTo(*facts.modified) > 1000)
        shown.push_back(Pill{localized("Newer", "Conflict sheet: this item was modified later"), SystemColors::blue()});
    if (facts.bytes && other.bytes && *facts.bytes > *other.bytes)
        shown.push_back(Pill{localized("Larger", "Conflict sheet: this item is bigger"), SystemColors::orange()});
    return shown;
}

void ItemCard::show(const ItemFacts& facts, const ItemFacts& other)
{
    m_size = sizeLine(facts, other);
    m_date = dateLine(facts);
    // Deleting a layout item leaves its widget alive, so the old pill is deleted separately; it
    // would otherwise remain as a child of the holder.
    while (QLayoutItem* item = m_pills->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Pill& pill : pills(facts, other))
        m_pills->addWidget(new PillView(pill.text, pill.tint, m_pillHolder));
    elide();
}

void ItemCard::setThumbnail(const QImage& image)
{
    m_imageView->setImage(image);
    // Switches the view from bare icon to rounded picture; nothing in the card switches it back.
    m_imageView->setPicture(true);
}

QString ItemCard::captionText() const
{
    return m_captionLabel->text();
}

// Reads the pills back from the layout, so the result is what the card holds now and not a new
// comparison.
std::vector<ItemCard::Pill> ItemCard::shownPills() const
{
    std::vector<Pill> shown;
    for (int i = 0; i < m_pills->count(); ++i) {
        if (const auto* pill = dynamic_cast<const PillView*>(m_pills->itemAt(i)->widget()))
            shown.push_back(Pill{pill->text(), pill->tint()});
    }
    return shown;
}

void ItemCard::elide()
{
    // A card 200 wide leaves 172 for the lines. The cut starts from the stored full text, because
    // a label's own text may already be shortened and couldn't grow back. The name loses its
    // middle, which keeps its start and its extension readable.
    const int room = std::max(0, width() - kInset);
    m_pillHolder->setFixedWidth(room);
    const auto set = [room](QLabel* label, const QString& text, Qt::TextElideMode mode) {
        label->setMaximumWidth(room);
        label->setText(label->fontMetrics().elidedText(text, mode, room));
    };
    set(m_nameLabel, m_name, Qt::ElideMiddle);
    set(m_sizeLabel, m_size, Qt::ElideRight);
    set(m_dateLabel, m_date, Qt::ElideRight);
}

void ItemCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elide();
}

void ItemCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(SystemColors::quaternaryFill(palette()));
    QColor stroke = SystemColors::separator(palette());
    stroke.setAlphaF(stroke.alphaF() * 0.5f);
    painter.setPen(QPen(stroke, 1));
    // Moved in by half a unit so the 1 wide border falls within the widget and isn't cut off at
    // its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QCoro::Task<std::optional<QImage>> Thumbnails::image(URL url, int side)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 2.0;
    const int pixels = int(std::lround(side * scale));
    auto work = [url, pixels, scale]() -> std::optional<QImage> {
        // Opened by its bytes (a name need not be UTF-8), and only a regular file: never a pipe.
        const int descriptor = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return std::nullopt;
        QFile file;
        struct stat status {};
        // Opening without blocking returns even for a pipe that has no writer, and this test then
        // turns it down. Once the open succeeds, the QFile owns the descriptor and closes it on
        // every later return.
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
            || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return std::nullopt;
        }
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        // Huge images are scaled while decoding, never read whole.
        const QSize full = reader.size();
        if (!reader.canRead() || !full.isValid() || full.isEmpty())
            return std::nullopt;
        // Fits the image into a square, so one that is turned on reading still fits. A very thin
        // image could round to nothing: 10000 by 10 in 128 pixels gives a height of 0, which is
        // raised to 1.
        reader.setScaledSize(full.scaled(QSize(pixels, pixels), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        // Records the scale, so that painting treats the pixels as logical size times ratio.
        image.setDevicePixelRatio(scale);
        return image;
    };
    std::optional<QImage> image = co_await OwnThread::run(std::move(work));
    co_return image;
}

} // namespace vf
