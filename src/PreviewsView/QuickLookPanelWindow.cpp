#include "PreviewsView/QuickLookPanelWindow.h"

#include "Model/ContentType.h"
#include "PreviewsView/PreviewItemView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

QuickLookPanelWindow::QuickLookPanelWindow(PreviewTextSettings& preferences, Clipboard* clipboard,
                                           MediaAnalysisReader& media, RichPreview::Makers makers)
    : PreviewWindow(QStringLiteral("quickLookPanel"), preferences, clipboard, media, std::move(makers))
    , m_list(new QListWidget)
    , m_counter(new QLabel)
{
    m_list->setObjectName(QStringLiteral("quickLookItems"));
    m_list->setFixedWidth(180);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);
    // The arrows are the window's: they walk the items whichever view has the keyboard.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_counter->setObjectName(QStringLiteral("quickLookCounter"));
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setContentsMargins(0, 4, 0, 4);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->removeWidget(itemView());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_list);
    row->addWidget(itemView(), 1);
    column->addLayout(row, 1);
    column->addWidget(m_counter);
    m_list->hide();
    m_counter->hide();
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showItem(row, false);
    });
}

QuickLookPanelWindow::~QuickLookPanelWindow() = default;

void QuickLookPanelWindow::setDataSource(DataSource* source)
{
    m_source = source;
    if (QWidget::isVisible())
        reloadData();
}

void QuickLookPanelWindow::setDelegate(Delegate* delegate)
{
    m_delegate = delegate;
}

void QuickLookPanelWindow::orderOut()
{
    // The keyboard goes back to the window it was previewing for.
    const bool hadKeyboard = isActiveWindow();
    itemView()->clear();
    m_current.reset();
    QWidget::hide();
    if (hadKeyboard && m_openedOver && m_openedOver->isVisible())
        m_openedOver->activateWindow();
}

void QuickLookPanelWindow::reloadData()
{
    showItems();
    if (!m_source) {
        showItem(0, false);
        return;
    }
    // The item shown stays current when the source still has it.
    const int count = m_source->numberOfPreviewItems();
    for (int i = 0; m_current && i < count; ++i) {
        if (m_source->previewItem(i) == m_current) {
            showItem(i, false);
            return;
        }
    }
    showItem(std::min(m_index, count - 1), false);
}

void QuickLookPanelWindow::refreshCurrentPreviewItem()
{
    showItem(m_index, true);
}

void QuickLookPanelWindow::showEvent(QShowEvent* event)
{
    // It opens over the window the user previews from, which is in front then.
    if (!event->spontaneous()) {
        if (QWidget* front = QApplication::activeWindow(); front && front != this) {
            placeOver(*front);
            m_openedOver = front;
        }
    }
    QWidget::showEvent(event);
    // The card shows nothing before it is in a shown window.
    m_current.reset();
    reloadData();
}

void QuickLookPanelWindow::showItems()
{
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    const int count = m_source ? m_source->numberOfPreviewItems() : 0;
    for (int i = 0; i < count; ++i) {
        const std::optional<URL> item = m_source->previewItem(i);
        m_list->addItem(item ? item->displayName() : QString());
    }
    m_list->setVisible(count > 1);
    m_counter->setVisible(count > 1);
}

void QuickLookPanelWindow::showItem(int index, bool force)
{
    const int count = m_source ? m_source->numberOfPreviewItems() : 0;
    m_index = std::clamp(index, 0, std::max(0, count - 1));
    if (m_list->count() == count && count > 0) {
        const QSignalBlocker quiet(m_list);
        m_list->setCurrentRow(m_index);
    }
    m_counter->setText(tr("%1 of %2", "the item shown among the items previewed")
                           .arg(QLocale().toString(m_index + 1), QLocale().toString(count)));
    const std::optional<URL> item = count > 0 ? m_source->previewItem(m_index) : std::nullopt;
    if (!item) {
        m_current.reset();
        itemView()->clear();
        setWindowTitle(QString());
        return;
    }
    if (item == m_current && !force)
        return;
    m_current = item;
    setWindowTitle(item->displayName());
    if (QWidget::isVisible())
        itemView()->setItem(*item, ContentType::forFileName(item->lastPathComponent()));
}

bool QuickLookPanelWindow::windowKey(const QKeyEvent& event)
{
    if (isCloseKey(event)) {
        orderOut();
        return true;
    }
    const int key = event.key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (!arrow)
        return false;
    // Editable fields keep their keys before this is asked, so no text is being edited here.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // Among several items the arrows are the panel's: handed on, they would leave one item
    // selected where there were several.
    const bool several = m_source && m_source->numberOfPreviewItems() > 1;
    if (!several && m_delegate && m_delegate->handle(Key {key, modifiers, false}))
        return true;
    // Arrows the delegate left step through the items.
    showItem(m_index + (key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1), false);
    return true;
}

} // namespace vf
