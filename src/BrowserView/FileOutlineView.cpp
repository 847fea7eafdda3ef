#include "BrowserView/FileOutlineView.h"

#include "Views/FileViewKey.h"

#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace vf {

FileOutlineView::FileOutlineView(QWidget* parent) : QTreeView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformRowHeights(true);
    setIndentation(16);
    setAllColumnsShowFocus(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setTextElideMode(Qt::ElideMiddle);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setContextMenuPolicy(Qt::ActionsContextMenu);
}

int FileOutlineView::rowHeight(qint64 density, double nameTextSize)
{
    static constexpr int bases[] {22, 26, 32};
    const int base = bases[std::clamp<qint64>(density, 0, 2)];
    return base + static_cast<int>(std::ceil(nameTextSize - 13));
}

void FileOutlineView::keyPressEvent(QKeyEvent* event)
{
    const std::optional<FileViewKey> key = FileViewKey::from(*event);
    if (!key) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const auto consumedBy = [](const std::function<bool()>& callback) { return callback && callback(); };
    switch (key->kind) {
    case FileViewKey::backspace:
        if (!consumedBy(onBackspace))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::escape:
        if (!consumedBy(onEscape))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::tab:
        if (!consumedBy(onTab))
            QTreeView::keyPressEvent(event);
        return;
    case FileViewKey::returnKey:
        if (onReturn)
            onReturn();
        event->accept();
        return;
    case FileViewKey::space:
        if (onSpace)
            onSpace();
        event->accept();
        return;
    case FileViewKey::typed:
        if (onType)
            onType(key->text);
        event->accept();
        return;
    }
}

} // namespace vf
