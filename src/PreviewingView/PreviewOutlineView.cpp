#include "PreviewingView/PreviewOutlineView.h"

#include "ThemeView/ThemeRowView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

// The theme's rows, each the outline's row height whatever its text asks for.
class PreviewRowDelegate final : public ThemeRowView {
public:
    explicit PreviewRowDelegate(PreviewOutlineView& view) : ThemeRowView(&view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(ThemeRowView::sizeHint(option, index).width(), m_view.rowHeight());
    }

private:
    PreviewOutlineView& m_view;
};

} // namespace

int PreviewOutlineView::rowHeight(qint64 density, double nameTextSize)
{
    const int base = rowHeights[std::clamp<qint64>(density, 0, 2)];
    return base + int(std::ceil(nameTextSize - 13));
}

PreviewOutlineView::PreviewOutlineView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("previewOutline"));
    setItemDelegate(new PreviewRowDelegate(*this));
    setUniformRowHeights(true);
    setIndentation(16);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSortingEnabled(false);
    header()->setSectionsMovable(false);
    header()->setSortIndicatorShown(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (onOpen)
            onOpen();
    });
}

void PreviewOutlineView::setRowHeight(int height)
{
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    // Uniform rows keep the first row's height until the layout is made again.
    scheduleDelayedItemsLayout();
}

void PreviewOutlineView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (onOpen)
            onOpen();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace vf
