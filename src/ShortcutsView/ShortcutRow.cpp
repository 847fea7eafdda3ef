/*
 * Lays out one row of the shortcuts window: the action text takes the free width and the key caps
 * keep their own.
 */
#include "ShortcutsView/ShortcutRow.h"

#include "ShortcutsView/Keycap.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>

namespace vf {

ShortcutRow::ShortcutRow(const QStringList& keys, const QString& action, QWidget* parent)
    : QWidget(parent)
    , m_action(new ElidedLabel(Qt::ElideRight, this))
    , m_caps(new QWidget(this))
{
    QFont font = m_action->font();
    font.setPixelSize(13);
    m_action->setFont(font);
    m_action->setText(action);
    // Ignored drops the text's own width from the layout, so a long action is cut instead of
    // widening the window or squeezing the caps.
    m_action->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* caps = new QHBoxLayout(m_caps);
    caps->setContentsMargins(0, 0, 0, 0);
    caps->setSpacing(3);
    for (const QString& key : keys)
        caps->addWidget(new Keycap(key, m_caps));
    m_caps->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_action, 1, Qt::AlignVCenter);
    layout->addWidget(m_caps, 0, Qt::AlignVCenter);
    setFixedHeight(rowHeight);
}

QList<Keycap*> ShortcutRow::caps() const
{
    // Children come back in the order they were added, so the list matches the keys from left to
    // right.
    return m_caps->findChildren<Keycap*>(Qt::FindDirectChildrenOnly);
}

} // namespace vf
