#include "BrowserView/FileCellDelegate.h"

#include "BrowserView/ListingModel.h"

#include "BrowserView/ListColumns.h"
#include "Views/MatchedName.h"
#include "Dev/GitStatusBadge.h"
#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeRowView.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vf {

namespace {

// Laid-out texts kept per generation: a screenful of rows times their columns, several times over.
constexpr qsizetype keptTexts = 1024;

// Styles whose item cells draw their text as QCommonStyle does, after the rest of the cell.
bool drawsCellTextsCommonly(const QStyle* style)
{
    const char* name = style->metaObject()->className();
    return qstrcmp(name, "QFusionStyle") == 0 || qstrcmp(name, "QCommonStyle") == 0
        || qstrcmp(name, "QWindowsStyle") == 0;
}

// A text that lays out on one line: line breaks and the multi-length separator take the style's
// own path.
bool isOneLine(const QString& text)
{
    return std::ranges::none_of(text, [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x85 || u == 0x9c || u == 0x2028 || u == 0x2029;
    });
}

// Lays one line out as the style does for an item's text.
qreal layOut(QTextLayout& layout, int width)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal natural = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        natural = line.naturalTextWidth();
    }
    layout.endLayout();
    return natural;
}

bool isDateColumn(int column)
{
    if (column < 0 || column >= ListColumns::count())
        return false;
    return ListColumns::all()[std::size_t(column)].isDate;
}

// Words and figures, not names: a kind cut in its middle ("plai…ment") or a size reads as
// nothing, while their starts still say what they are.
bool cutsAtItsEnd(int column)
{
    if (column < 0 || column >= ListColumns::count())
        return false;
    return ListColumns::all()[std::size_t(column)].cutsAtItsEnd;
}

} // namespace

QSize FileCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (m_rowHeight > 0)
        size.setHeight(m_rowHeight);
    return size;
}

void FileCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    painter->save();
    // A theme paints the row under the cell: its alternating colour and its selection plate.
    ThemeRowView::drawRow(painter, opt);
    if (index.data(ListingModel::groupHeaderRole).toBool()) {
        opt.font.setWeight(QFont::DemiBold);
        const QString detail = index.data(ListingModel::groupDetailRole).toString();
        if (!detail.isEmpty()) {
            // The detail stays whole; the title truncates in the middle.
            const QFontMetrics metrics(option.font);
            const int detailWidth = metrics.horizontalAdvance(detail) + 8;
            QRect detailRect = opt.rect;
            detailRect.setLeft(opt.rect.right() - detailWidth);
            opt.rect.setRight(detailRect.left() - 10);
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter, detail);
        }
        opt.textElideMode = Qt::ElideMiddle;
    } else if (index.data(ListingModel::dimmedRole).toBool()) {
        // High contrast keeps a dimmed name at 4.5:1 or more.
        painter->setOpacity(ThemeStyle::highContrast() ? 0.75 : 0.5);
    }
    if (cutsAtItsEnd(index.column()) && !index.data(ListingModel::groupHeaderRole).toBool())
        opt.textElideMode = Qt::ElideRight;
    if (isDateColumn(index.column()) && !opt.text.isEmpty()) {
        // A date cut in its middle reads as another date: too narrow a column shows the day
        // without its time, and only then cuts at the end.
        opt.textElideMode = Qt::ElideRight;
        const int room = opt.rect.width() - 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        if (const qsizetype time = opt.text.lastIndexOf(QStringLiteral(", "));
            time > 0 && QFontMetrics(opt.font).horizontalAdvance(opt.text) > room)
            opt.text.truncate(time);
    }
    std::optional<GitBadge> git;
    if (index.column() == ListColumns::nameColumn)
        if (const QVariant value = index.data(ListingModel::gitBadgeRole); value.isValid())
            git = value.value<GitBadge>();
    QRectF badgeRect;
    if (git) {
        // The row's background runs under the badge; the name gives up the badge's room.
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        badgeRect = gitBadgeRect(opt.rect);
        opt.rect.setRight(int(badgeRect.left()) - 1);
    }
    const QList<int> matches = index.data(ListingModel::matchesRole).value<QList<int>>();
    if (index.column() != ListColumns::nameColumn || matches.isEmpty()) {
        if (!paintPlain(painter, opt))
            QStyledItemDelegate::paint(painter, opt, index);
    } else {
        MatchedName::paint(painter, opt, matches);
    }
    if (git) {
        GitBadgePainter::Style style;
        style.emphasized = (opt.state & QStyle::State_Selected) && (opt.state & QStyle::State_Active);
        style.palette = opt.palette;
        style.dark = GitColors::isDark(opt.palette);
        GitBadgePainter::paint(*painter, badgeRect, *git, style);
    }
    painter->restore();
}

QRectF FileCellDelegate::gitBadgeRect(const QRect& cell)
{
    const QSizeF size = GitBadgePainter::intrinsicSize(GitBadge());
    // Its right edge two pixels inside the cell's.
    return QRectF(cell.right() + 1 - 2 - size.width(), cell.top(), size.width(), cell.height());
}

bool FileCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // Over the badge the tip says the item's git state; elsewhere the cell's own tip.
    if (event && event->type() == QEvent::ToolTip && index.column() == ListColumns::nameColumn)
        if (const QVariant value = index.data(ListingModel::gitBadgeRole); value.isValid()
            && gitBadgeRect(option.rect).contains(event->pos())) {
            // The label may hold a file name: never read as markup.
            const QString label = value.value<GitBadge>().accessibilityLabel();
            QToolTip::showText(event->globalPos(),
                               Qt::mightBeRichText(label)
                                   ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(label.toHtmlEscaped())
                                   : label,
                               view);
            return true;
        }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool FileCellDelegate::isPlain(const QStyleOptionViewItem& option) const
{
    constexpr auto textFeatures = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator;
    return !option.text.isEmpty() && (option.features & QStyleOptionViewItem::HasDisplay)
        && !(option.features & textFeatures)
        // The focus frame goes over the text and around it as laid out: the current row's cells
        // are the style's.
        && !(option.state & (QStyle::State_Editing | QStyle::State_HasFocus))
        // Then the text takes the whole cell beside the icon, whatever its length.
        && option.showDecorationSelected && option.decorationPosition == QStyleOptionViewItem::Left
        && (option.textElideMode == Qt::ElideLeft || option.textElideMode == Qt::ElideRight
            || option.textElideMode == Qt::ElideMiddle)
        && isOneLine(option.text);
}

bool FileCellDelegate::paintPlain(QPainter* painter, QStyleOptionViewItem& option) const
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    if (!drawsCellTextsCommonly(style) || !isPlain(option))
        return false;
    // The style draws the cell without its text (nothing to lay out), then the kept text goes
    // where the style would have put it.
    QString text = std::exchange(option.text, QString());
    option.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).adjusted(margin, 0, -margin, 0);
    option.text = std::move(text);
    option.features |= QStyleOptionViewItem::HasDisplay;
    const Shaped* laidOut = shaped(option, textRect);

    QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(option.palette.color(
        group, (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    const QRect lines = QStyle::alignedRect(option.direction, option.displayAlignment,
                                            QSize(textRect.width(), laidOut->height), textRect);
    laidOut->layout.draw(painter, QPointF(textRect.x(), lines.top()));
    painter->restore();
    return true;
}

const FileCellDelegate::Shaped* FileCellDelegate::shaped(const QStyleOptionViewItem& option, const QRect& textRect) const
{
    if (option.font != m_textFont) {
        m_texts.clear();
        m_olderTexts.clear();
        m_textFont = option.font;
    }
    const Qt::Alignment alignment = QStyle::visualAlignment(option.direction, option.displayAlignment);
    TextKey key {option.text, textRect.width(),
                 int(alignment) | (int(option.direction) << 16) | (int(option.textElideMode) << 20)};
    if (const auto found = m_texts.constFind(key); found != m_texts.cend())
        return found->get();
    if (const auto older = m_olderTexts.constFind(key); older != m_olderTexts.cend()) {
        std::shared_ptr<const Shaped> kept = *older;
        if (m_texts.size() >= keptTexts)
            m_olderTexts = std::exchange(m_texts, {});
        return m_texts.insert(std::move(key), std::move(kept))->get();
    }

    ++m_laidOut;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(alignment);
    auto made = std::make_shared<Shaped>();
    made->layout.setText(option.text);
    made->layout.setFont(option.font);
    made->layout.setTextOption(textOption);
    // Keeps the shaped glyphs after the layout: without it every paint of a kept text shaped it
    // again, most of painting the list.
    made->layout.setCacheEnabled(true);
    const int width = textRect.width();
    const qreal natural = layOut(made->layout, width);
    made->height = int(made->layout.lineCount() > 0 ? made->layout.lineAt(0).height() : 0);
    if (natural > width) {
        // Too wide: the elided text is laid out in its place, as the style does.
        made->layout.setText(QFontMetrics(option.font).elidedText(option.text, option.textElideMode, width));
        layOut(made->layout, width);
    }
    if (m_texts.size() >= keptTexts)
        m_olderTexts = std::exchange(m_texts, {});
    return m_texts.insert(std::move(key), std::move(made))->get();
}

QLineEdit* FileCellDelegate::takeEditor()
{
    QLineEdit* editor = m_made;
    m_made = nullptr;
    return editor;
}

QWidget* FileCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    if (!m_armed.isValid() || QModelIndex(m_armed) != index)
        return nullptr;
    m_armed = QPersistentModelIndex();
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setFont(option.font);
    m_made = editor;
    return editor;
}

} // namespace vf
