/*
 * Paints and lays out the legend row: swatch entries from the left, the summary at the right and a
 * spinner just before it. Update() turns the items into a LegendShown, and only when that differs
 * from the last one does it rebuild the entries and set the texts. Both an update and a resize end
 * in layoutRow(), which lets TreemapTexts::fitLegend() decide how many entries stay visible and
 * how wide the summary is.
 */
#include "TreemapView/TreemapLegendView.h"

#include "Browser/FileCollectionController.h"
#include "PreviewsView/PreviewSpinner.h"
#include "Support/Format.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vf {

namespace {

// Measuring and painting both take their fonts from here, so the widths sizeHint() reports match
// the text drawn.
QFont legendFont(QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    font.setWeight(weight);
    return font;
}

bool darkPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

// The size is formatted once here; measuring, painting and text() all use the same string.
LegendEntry::LegendEntry(FileKindGroup group, std::int64_t bytes, QWidget* parent)
    : QWidget(parent), group(group), m_bytes(Format::bytes(bytes))
{
}

QString LegendEntry::text() const
{
    return FileKindGroups::title(group) + QLatin1Char(' ') + m_bytes;
}

QSize LegendEntry::sizeHint() const
{
    // Title and size are measured apart because they are drawn in different weights. With 40.3 and
    // 30.2 the hint is 14 + 70.5, rounded up to 85, so the text isn't cut.
    const double title = QFontMetricsF(legendFont(QFont::Medium)).horizontalAdvance(FileKindGroups::title(group));
    const double bytes = QFontMetricsF(legendFont(QFont::Normal)).horizontalAdvance(QLatin1Char(' ') + m_bytes);
    return QSize(int(std::ceil(14 + title + bytes)), 16);
}

void LegendEntry::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = FileKindGroups::color(group);
    QColor fill = color;
    // Only the inside is translucent; the outline below keeps the full colour, so the swatch has a
    // distinct edge.
    fill.setAlphaF(darkPalette(palette()) ? 0.75f : 0.65f);
    QPainterPath swatch;
    // The left edge lies at 0.5 so that the 1 pixel outline, centred on it, covers x from 0 to 9.
    // The text starts at 14, which leaves a gap of 5.
    swatch.addRoundedRect(QRectF(0.5, (height() - 9) / 2.0 + 0.5, 8, 8), 2.5, 2.5);
    painter.fillPath(swatch, fill);
    painter.strokePath(swatch, QPen(color, 1));

    const QString title = FileKindGroups::title(group);
    const QFont titleFont = legendFont(QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::Text));
    const QRectF row(14, 0, width() - 14, height());
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    painter.setFont(legendFont(QFont::Normal));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The size starts where the title ends, and its leading space makes the gap between them, as
    // sizeHint() counted it.
    painter.drawText(row.adjusted(titleWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QLatin1Char(' ') + m_bytes);
}

TreemapLegendView::TreemapLegendView(QWidget* parent) : QWidget(parent)
{
    m_total = new ElidedLabel(Qt::ElideLeft, this);
    m_total->setFont(legendFont(QFont::Normal));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette secondary = m_total->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_total->setPalette(secondary);
    m_spinner = new PreviewSpinner(this);
    m_spinner->hide();
}

void TreemapLegendView::update(const std::vector<TreemapItem>& items, std::int64_t total, std::int64_t unmeasured,
                               bool allocated)
{
    TreemapTexts::LegendShown shown = TreemapTexts::legendShown(items, total, unmeasured, allocated);
    // Nothing visible would change, so the entry widgets are kept rather than deleted and made
    // anew.
    if (m_lastShown && *m_lastShown == shown)
        return;
    // An entry destroyed elsewhere reads as null through its QPointer, and deleting null does
    // nothing.
    for (const QPointer<LegendEntry>& entry : m_entries)
        delete entry.data();
    m_entries.clear();
    for (const TreemapTexts::LegendShown::Row& row : shown.groups) {
        auto* entry = new LegendEntry(row.group, row.bytes, this);
        entry->show();
        m_entries.emplace_back(entry);
    }
    m_total->setText(TreemapTexts::legendSummary(shown));
    m_total->setToolTip(DiskSizeMeasurement::partialExplanation() + QLatin1Char('\n')
                        + tr("Only the items shown in this view are included. Shared or cloned data may count toward "
                             "more than one file.",
                             "Disk Usage legend: scope and shared storage"));
    // The spinner's visibility has to be settled before layoutRow(), which reserves room for it
    // only while it is shown.
    if (shown.pending > 0) {
        m_spinner->show();
        m_spinner->startAnimation();
    } else {
        m_spinner->stopAnimation();
        m_spinner->hide();
    }
    setAccessibleName(TreemapTexts::legendAccessibleText(shown));
    // Moved from only here, after the last use of shown above.
    m_lastShown = std::move(shown);
    // Comes last because the fit depends on the new entries, the summary's new text and the
    // spinner.
    layoutRow();
}

void TreemapLegendView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void TreemapLegendView::layoutRow()
{
    std::vector<double> widths;
    widths.reserve(m_entries.size());
    for (const QPointer<LegendEntry>& entry : m_entries)
        widths.push_back(entry->sizeHint().width());
    // Asks whether the spinner would show if this view did, so the room is right even while the
    // legend itself is hidden.
    const double spinnerWidth = m_spinner->isVisibleTo(this) ? PreviewSpinner::side : 0;
    const TreemapTexts::LegendFit fit =
        TreemapTexts::fitLegend(widths, m_total->sizeHint().width(), spinnerWidth, width());
    m_shownEntries = fit.entries;
    const int centreY = height() / 2;
    // Entries start 12 pixels in and stand 14 apart: after one 85 wide, the next begins at 12 + 85
    // + 14 = 111.
    int x = 12;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        LegendEntry* entry = m_entries[i];
        // An entry hidden at a narrow width is shown again here once there is room.
        entry->setVisible(i < fit.entries);
        if (i >= fit.entries)
            continue;
        entry->setGeometry(x, centreY - 8, int(widths[i]), 16);
        x += int(widths[i]) + 14;
    }
    // Rounded down so the label never exceeds the width the fit granted. In a view 400 wide, 150.7
    // becomes 150 and the label runs from 238 to 388, keeping the 12 pixel margin.
    const int summaryWidth = int(std::floor(fit.summaryWidth));
    const int summaryHeight = m_total->sizeHint().height();
    m_total->setGeometry(width() - 12 - summaryWidth, centreY - summaryHeight / 2, summaryWidth, summaryHeight);
    // Placed from the label's new x, so this must follow the summary's geometry; a hidden spinner
    // is positioned too.
    m_spinner->setGeometry(m_total->x() - 6 - PreviewSpinner::side, centreY - PreviewSpinner::side / 2,
                           PreviewSpinner::side, PreviewSpinner::side);
}

void TreemapLegendView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background goes first, as it would otherwise cover the hairline.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // The hairline between the map and the legend.
    painter.fillRect(QRect(0, 0, width(), 1), palette().color(QPalette::Mid));
}

} // namespace vf
