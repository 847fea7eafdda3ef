/*
 * Limits a file grid to single selection and outgoing copy drags, and turns the close and open
 * keys into callbacks before the base class can handle them.
 */
#include "PreviewingView/PreviewCollectionView.h"

#include <QKeyEvent>

namespace vf {

PreviewCollectionView::PreviewCollectionView(CollectionLayout& layout, FileCollectionHost& host, QWidget* parent)
    : FileCollectionView(layout, host, parent)
{
    setObjectName(QStringLiteral("previewGrid"));
    setAccessibleName(tr("Icons"));
    setSelectionMode(SingleSelection);
    setAcceptDrops(false);
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void PreviewCollectionView::keyPressEvent(QKeyEvent* event)
{
    // The keypad's flag rides on Enter and the arrows; it is no modifier the user chose.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    const bool plain = modifiers == Qt::NoModifier;
    // Points at the chosen member rather than copying it, so null means the key is not ours, while
    // an empty function still takes the key.
    std::function<void()>* callback = nullptr;
    // Escape closes with any modifier held, but Space must be plain: Shift+Space goes to the base
    // class.
    if (key == Qt::Key_Escape || (key == Qt::Key_Space && plain))
        callback = &onClose;
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain)
        callback = &onActivate;
    if (!callback) {
        FileCollectionView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (*callback)
        (*callback)();
}

} // namespace vf
