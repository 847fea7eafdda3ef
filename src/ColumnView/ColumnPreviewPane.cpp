/*
 * Shows a single file entry as a picture above its name, kind, size and a grid of dates and, for
 * some images, dimensions. Showing an entry fills in what is known at once, with the icon as the
 * first picture, and then asks two loaders for the thumbnail and the dimensions. Their answers
 * come through callbacks, which compare the entry they were asked for with the one now held and
 * drop a late answer. Picture, picture side and grid rows are kept as members, so a resize can fit
 * them again without a new entry. Positions are computed by hand in one layout pass that runs
 * after changes to picture, rows or size.
 */
#include "ColumnView/ColumnPreviewPane.h"

#include "Support/FileTime.h"
#include "Support/Format.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ColumnPreviewPane", source);
}

std::optional<QDateTime> shown(const std::optional<FileEntry::Date>& date)
{
    return date ? std::optional<QDateTime>(dateTime(*date)) : std::nullopt;
}

// QLabel by default guesses whether its text is rich text. File names can hold markup characters,
// so a name like "<b>a</b>.txt" must be shown literally.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

constexpr int top = 22;
constexpr int side = 18;

} // namespace

ColumnPreviewPane::ColumnPreviewPane(FileThumbnails& thumbnails, ItemInfoLoader& itemInfo, IconOf iconOf, QWidget* parent)
    : QWidget(parent), m_thumbnails(thumbnails), m_itemInfo(itemInfo), m_iconOf(std::move(iconOf))
{
    m_imageView = new QLabel(this);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_nameLabel = plainLabel(this);
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_nameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont name = font();
    name.setPointSizeF(13);
    name.setWeight(QFont::DemiBold);
    m_nameLabel->setFont(name);
    m_subtitle = plainLabel(this);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    QFont detail = font();
    detail.setPointSizeF(11);
    m_subtitle->setFont(detail);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_separator = line;
    m_grid = new QWidget(this);
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_gridLayout->setVerticalSpacing(5);
    m_gridLayout->setHorizontalSpacing(8);
    setAccessibleName(QString());
}

// Withdraws requests still under way. The callbacks also hold a QPointer, so one that runs after
// the pane is gone returns without touching it.
ColumnPreviewPane::~ColumnPreviewPane()
{
    m_thumbnails.cancel(m_thumbnailTicket);
    m_itemInfo.cancel(m_infoTicket);
}

// Leaves 28 on either side of the picture, within 96 to 260: a width of 230 gives 174, 152 or less
// gives 96, and 316 or more gives 260.
int ColumnPreviewPane::imageSideFor(double width)
{
    if (width - 56 <= 96)
        return 96;
    return int(std::lround(std::min(width - 56, 260.0)));
}

// Takes 40% of the width inside the side margins, where 36 is twice the side constant and must
// change with it. A width of 230 gives 194 * 0.4 = 77.6, so 78; narrow panes stop at 40.
int ColumnPreviewPane::titleColumnWidthFor(double width)
{
    return std::max(40, int(std::lround((width - 36) * 0.4)));
}

// The height follows the picture's proportions, from 0.45 of the side up to the full side. An
// exact thumbnail is not enlarged, so its height also shrinks to what is drawn, but not below 64:
// for side 174, a 32 x 32 thumbnail gives 64 while an icon of that size gives 174. An empty size
// yields the full side and avoids a division by zero.
int ColumnPreviewPane::imageHeightFor(int side, QSizeF picture, bool exactThumbnail)
{
    if (picture.width() <= 0)
        return side;
    double h = side * std::clamp(picture.height() / picture.width(), 0.45, 1.0);
    if (exactThumbnail) {
        const double drawn = picture.height() * std::min(1.0, side / picture.width());
        h = std::min(h, std::max(drawn, 64.0));
    }
    return int(std::lround(h));
}

// The entry is stored first because the callbacks compare against it. The icon goes in before the
// thumbnail request, since a cached thumbnail replaces it within that call.
void ColumnPreviewPane::show(const FileEntry& e)
{
    m_entry = e;
    m_nameLabel->setText(e.displayName());
    QString subtitle = e.kind();
    if (const std::optional<std::int64_t> size = e.size())
        subtitle += QStringLiteral(" · ") + Format::bytes(*size);
    m_subtitle->setText(subtitle);
    setAccessibleName(text("Preview of ") + e.displayName());
    const QIcon icon = m_iconOf ? m_iconOf(e) : QIcon();
    setImage(icon.pixmap(QSize(m_imageSide, m_imageSide), devicePixelRatioF()), true, false);
    requestThumbnail(e, m_imageSide);
    // Linux keeps no date an item was added to its folder, and some disks no birth time: the
    // rows of dates that are known.
    std::vector<std::pair<QString, QString>> rows;
    if (e.created())
        rows.emplace_back(text("Created"), Format::date(shown(e.created())));
    rows.emplace_back(text("Modified"), Format::date(shown(e.modified())));
    if (e.added())
        rows.emplace_back(text("Added"), Format::date(shown(e.added())));
    m_itemInfo.cancel(m_infoTicket);
    m_infoTicket.reset();
    const std::optional<QMimeType> type = e.contentType();
    // The ancestors are searched too, so a type whose own name lacks the image prefix counts when
    // it derives from one that has it.
    const auto isImage = [](const QMimeType& t) {
        const auto image = [](const QString& name) { return name.startsWith(QStringLiteral("image/")); };
        return image(t.name()) || std::ranges::any_of(t.allAncestors(), image);
    };
    if (type && isImage(*type) && m_itemInfo.needsLoading(e)) {
        const std::optional<QString> known = m_itemInfo.immediate(e, true);
        rows.emplace_back(text("Dimensions"), known.value_or(QStringLiteral("…")));
        // The field must come from this call, because setRows deletes the earlier labels and
        // clears the pointer. The dimensions row was added last, so back() is its value label.
        m_dimensionsField = setRows(rows).back();
        if (!known) {
            QPointer<ColumnPreviewPane> self(this);
            const FileEntry asked = e;
            m_infoTicket = m_itemInfo.request(e, true, [self, asked](const QString& line) {
                if (!self || !self->m_entry || !(*self->m_entry == asked))
                    return;
                self->m_infoTicket.reset();
                if (self->m_dimensionsField)
                    self->m_dimensionsField->setText(line);
            });
        }
    } else {
        setRows(rows);
    }
    layOut();
}

// An exact cached picture ends the work here. An inexact one is shown enlarged to fit while the
// request for a better one goes on. The pixmap gets the scale used in the request, so 348 pixels
// at scale 2 count as 174 wide.
void ColumnPreviewPane::requestThumbnail(const FileEntry& e, int pictureSide)
{
    m_thumbnails.cancel(m_thumbnailTicket);
    m_thumbnailTicket.reset();
    const double scale = windowHandle() ? devicePixelRatioF() : 2.0;
    if (const std::optional<FileThumbnails::Cached> cached = m_thumbnails.cached(e, pictureSide, scale)) {
        QPixmap picture = QPixmap::fromImage(cached->image);
        picture.setDevicePixelRatio(scale);
        setImage(picture, !cached->exact, true);
        if (cached->exact)
            return;
    }
    QPointer<ColumnPreviewPane> self(this);
    const FileEntry asked = e;
    m_thumbnailTicket = m_thumbnails.request(e, pictureSide, scale, nullptr, [self, asked, scale](const QImage& image) {
        if (!self || !self->m_entry || !(*self->m_entry == asked))
            return;
        self->m_thumbnailTicket.reset();
        QPixmap picture = QPixmap::fromImage(image);
        picture.setDevicePixelRatio(scale);
        self->setImage(picture, false, true);
    });
}

void ColumnPreviewPane::setImage(const QPixmap& picture, bool upscale, bool thumbnail)
{
    m_picture = picture;
    m_upscale = upscale;
    m_showsThumbnail = thumbnail;
    fitImageHeight();
}

// Must run whenever the picture or its side changes, as the box height depends on both. A null
// picture clears the label and keeps a square space.
void ColumnPreviewPane::fitImageHeight()
{
    const QSizeF size = m_picture.isNull() ? QSizeF() : m_picture.deviceIndependentSize();
    m_imageHeight = imageHeightFor(m_imageSide, size, !m_upscale);
    if (m_picture.isNull()) {
        m_imageView->clear();
    } else {
        QSizeF box(m_imageSide, m_imageHeight);
        QSizeF drawn = size.scaled(box, Qt::KeepAspectRatio);
        // A thumbnail that already fits keeps its own size; icons and inexact thumbnails are
        // stretched to the box.
        if (!m_upscale && size.width() <= box.width() && size.height() <= box.height())
            drawn = size;
        const double ratio = m_picture.devicePixelRatio();
        // Scaling works in device pixels, hence the multiplication; setting the ratio on the
        // result brings it back to the intended logical size.
        QPixmap scaled = m_picture.scaled((drawn * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        m_imageView->setPixmap(scaled);
    }
    layOut();
}

// Rebuilds the grid from scratch and returns the value labels in row order. Labels returned by an
// earlier call are deleted here and must not be used again.
std::vector<QLabel*> ColumnPreviewPane::setRows(const std::vector<std::pair<QString, QString>>& rows)
{
    for (auto& [title, value] : m_rowLabels) {
        delete title;
        delete value;
    }
    m_rowLabels.clear();
    m_dimensionsField = nullptr;
    std::vector<QLabel*> values;
    QFont detail = font();
    detail.setPointSizeF(11);
    int row = 0;
    for (const auto& [title, value] : rows) {
        QLabel* t = plainLabel(m_grid);
        t->setText(title);
        t->setFont(detail);
        t->setForegroundRole(QPalette::PlaceholderText);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLabel* v = plainLabel(m_grid);
        v->setText(value);
        v->setFont(detail);
        v->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_gridLayout->addWidget(t, row, 0);
        m_gridLayout->addWidget(v, row, 1);
        // Shown now, not after the layout's queued show: the grid's height is taken below, and a
        // hidden row counts for none until something else lays the pane out again.
        t->show();
        v->show();
        m_rowLabels.emplace_back(t, v);
        values.push_back(v);
        ++row;
    }
    // The title column is at least 40 wide, so zero never matches and layOut gives the new labels
    // their fixed width.
    m_labelColumnWidth = 0;
    layOut();
    return values;
}

// Reads the labels themselves, so dimensions that arrived after the rows were built are included.
std::vector<std::pair<QString, QString>> ColumnPreviewPane::rows() const
{
    std::vector<std::pair<QString, QString>> made;
    for (const auto& [title, value] : m_rowLabels)
        made.emplace_back(title->text(), value->text());
    return made;
}

void ColumnPreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int pictureSide = imageSideFor(width());
    // The current picture is refitted at once and stays visible until a thumbnail for the new side
    // replaces it. Between widths 316 and up the side stays 260, so widening there requests
    // nothing.
    if (pictureSide != m_imageSide) {
        m_imageSide = pictureSide;
        fitImageHeight();
        if (m_entry)
            requestThumbnail(*m_entry, m_imageSide);
    }
    layOut();
}

// Stacks the parts from the top down, each placed by the height of the one before. The picture
// height must therefore be current: with 174, the name starts at 22 + 174 + 14 = 210.
void ColumnPreviewPane::layOut()
{
    const int w = width();
    const int inner = std::max(w - 2 * side, 0);
    const int t = titleColumnWidthFor(w);
    if (t != m_labelColumnWidth && !m_rowLabels.empty()) {
        m_labelColumnWidth = t;
        m_gridLayout->setColumnMinimumWidth(0, t);
        for (auto& [title, value] : m_rowLabels)
            title->setFixedWidth(t);
    }
    int y = top;
    m_imageView->setGeometry((w - m_imageSide) / 2, y, m_imageSide, m_imageHeight);
    y += m_imageHeight + 14;
    // The name gets the height it needs when wrapped, limited to three lines and never less than
    // one, so a long name cannot push the details far down.
    const int nameHeight = std::min(m_nameLabel->heightForWidth(inner), m_nameLabel->fontMetrics().lineSpacing() * 3);
    m_nameLabel->setGeometry(side, y, inner, std::max(nameHeight, m_nameLabel->fontMetrics().lineSpacing()));
    y += m_nameLabel->height() + 4;
    m_subtitle->setGeometry(side, y, inner, m_subtitle->fontMetrics().lineSpacing());
    y += m_subtitle->height() + 12;
    m_separator->setGeometry(side, y, inner, 2);
    y += 2 + 10;
    m_grid->setGeometry(side, y, inner, m_gridLayout->sizeHint().height());
}

} // namespace vf
