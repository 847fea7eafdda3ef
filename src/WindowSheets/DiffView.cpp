#include "WindowSheets/DiffView.h"

#include "Platform/Plural.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// Sizes are the design's points, which are pixels here; half sizes go through points at 96 dpi.
QFont sized(QFont font, double pixels)
{
    if (pixels == std::floor(pixels))
        font.setPixelSize(int(pixels));
    else
        font.setPointSizeF(pixels * 0.75);
    return font;
}

QFont fixedFont(double pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    return sized(font, pixels);
}

// Characters as a reader counts them (grapheme clusters), up to `limit`; the end of the
// `limit`-th one in UTF-16 units when the text is longer.
struct Counted {
    int count = 0;
    qsizetype cut = -1;
};

Counted countCharacters(const QString& text, int limit)
{
    Counted counted;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        if (counted.count == limit) {
            counted.cut = at;
            break;
        }
        ++counted.count;
        at = next;
    }
    return counted;
}

int digits(int n)
{
    int count = 0;
    for (; n > 0; n /= 10)
        ++count;
    return count;
}

} // namespace

DiffView::DiffView(std::vector<LineDiff::Row> rows, QWidget* parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
    , m_font(fixedFont(11))
    , m_numberFont(fixedFont(9.5))
{
    int largest = 0;
    int longest = 0;
    for (const LineDiff::Row& row : m_rows) {
        const auto* line = std::get_if<LineDiff::Line>(&row);
        if (!line)
            continue;
        largest = std::max({largest, line->oldNumber.value_or(0), line->newNumber.value_or(0)});
        if (longest < maxCharacters)
            longest = std::max(longest, countCharacters(line->text, maxCharacters).count);
    }
    m_numberWidth = 6 * std::max(2, digits(largest)) + 8;
    const double mWidth = QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('M'));
    m_textWidth = int(std::ceil(mWidth * std::min(maxCharacters, longest))) + 24;

    setFixedHeight(contentHeight());
    setMinimumWidth(2 * m_numberWidth + 18 + m_textWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DiffView::sizeHint() const
{
    return {2 * m_numberWidth + 18 + m_textWidth, contentHeight()};
}

QSize DiffView::minimumSizeHint() const
{
    return sizeHint();
}

QString DiffView::shownText(const QString& text)
{
    QString shown = text;
    // Every character is at least one UTF-16 unit: a short text needs no walk.
    if (text.size() > maxCharacters) {
        const Counted counted = countCharacters(text, maxCharacters);
        if (counted.cut >= 0)
            shown = text.left(counted.cut) + QChar(0x2026);
    }
    shown.replace(QLatin1Char('\t'), QStringLiteral("    "));
    return shown;
}

QString DiffView::gapText(int count)
{
    return QString(QChar(0x22EF)) + QStringLiteral("  ") +
           plural(count, tr("%1 unchanged line"), tr("%1 unchanged lines")).arg(QLocale().toString(count));
}

std::pair<int, int> DiffView::rowsBetween(double top, double bottom) const
{
    const int first = std::max(0, int((top - 4) / rowHeight));
    const int last = std::min(int(m_rows.size()) - 1, int((bottom - 4) / rowHeight));
    return {first, last};
}

void DiffView::paintEvent(QPaintEvent* event)
{
    const QRectF dirty = event->rect();
    const auto [first, last] = rowsBetween(dirty.top(), dirty.bottom());
    if (first > last)
        return;
    const QPalette colors = palette();
    const double w = m_numberWidth;
    const double full = width();
    QPainter painter(this);

    QColor gutter = SystemColors::separator(colors);
    gutter.setAlphaF(gutter.alphaF() * 0.6f);
    painter.fillRect(QRectF(2 * w + 4, dirty.top(), 1, dirty.height()), gutter);

    const QFont gapFont = sized(QApplication::font(), 10.5);
    const QColor tertiary = SystemColors::tertiaryLabel(colors);
    const QColor green = SystemColors::green();
    const QColor red = SystemColors::red();
    const double textWidth = std::max(0.0, full - (2 * w + 18));
    const auto drawAt = [&painter](double x, double y, double width, const QString& text, int align) {
        painter.drawText(QRectF(x, y, width, rowHeight), int(align | Qt::AlignTop | Qt::TextSingleLine), text);
    };

    for (int i = first; i <= last; ++i) {
        const double y = i * rowHeight + 4;
        const LineDiff::Row& row = m_rows[std::size_t(i)];
        if (const auto* gap = std::get_if<LineDiff::Gap>(&row)) {
            painter.fillRect(QRectF(0, y, full, rowHeight), SystemColors::quaternaryFill(colors));
            painter.setFont(gapFont);
            painter.setPen(tertiary);
            drawAt(2 * w + 18, y + 1.5, textWidth, gapText(gap->count), Qt::AlignLeft);
            continue;
        }
        const auto& line = std::get<LineDiff::Line>(row);
        QColor color;
        QString marker;
        if (line.kind == LineDiff::Kind::added) {
            color = green;
            marker = QStringLiteral("+");
        } else if (line.kind == LineDiff::Kind::removed) {
            color = red;
            marker = QString(QChar(0x2212));
        }
        if (color.isValid()) {
            QColor band = color;
            band.setAlphaF(0.13f);
            painter.fillRect(QRectF(0, y, full, rowHeight), band);
            QColor stripe = color;
            stripe.setAlphaF(0.7f);
            painter.fillRect(QRectF(0, y, 2, rowHeight), stripe);
        }
        painter.setFont(m_numberFont);
        painter.setPen(tertiary);
        if (line.oldNumber)
            painter.drawText(QRectF(0, y + 2.5, w - 2, 13), Qt::AlignRight | Qt::AlignTop,
                             QString::number(*line.oldNumber));
        if (line.newNumber)
            painter.drawText(QRectF(w, y + 2.5, w - 2, 13), Qt::AlignRight | Qt::AlignTop,
                             QString::number(*line.newNumber));
        painter.setFont(m_font);
        if (color.isValid()) {
            painter.setPen(color);
            drawAt(2 * w + 8, y + 1, 10, marker, Qt::AlignLeft);
        }
        painter.setPen(line.kind == LineDiff::Kind::same ? SystemColors::secondaryLabel(colors)
                                                         : colors.color(QPalette::WindowText));
        drawAt(2 * w + 18, y + 1, textWidth, shownText(line.text), Qt::AlignLeft);
    }
}

QString DiffView::summary(int added, int removed)
{
    const QLocale locale;
    return QStringLiteral("<span style=\"color:%1\">+%2</span>&nbsp;&nbsp;<span style=\"color:%3\">%4%5</span>")
        .arg(SystemColors::green().name(), locale.toString(added),
             SystemColors::red().name(), QString(QChar(0x2212)), locale.toString(removed));
}

QFont DiffView::summaryFont()
{
    // No font-feature switch for tabular digits here: the fixed-pitch font keeps them aligned.
    QFont font = fixedFont(11);
    font.setWeight(QFont::Medium);
    return font;
}

DiffBox::DiffBox(DiffView* diffView, QWidget* parent)
    : QWidget(parent)
    , m_diffView(diffView)
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No background of its own: the box's rounded fill shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // At least as wide as the visible part; wider lines scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setWidget(diffView);
    // Set after setWidget, which turns it on.
    diffView->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(scroll);
    setFixedHeight(boxHeight(diffView->rows().size()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int DiffBox::boxHeight(std::size_t rowCount)
{
    return std::min(DiffView::contentHeight(rowCount), maxRowsHeight) + 2;
}

void DiffBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette colors = palette();
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, colors.color(QPalette::Base));
    painter.setPen(QPen(SystemColors::separator(colors), 1));
    painter.drawPath(path);
}

} // namespace vf
