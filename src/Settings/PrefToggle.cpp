/*
 * Connects a check box to a pair of functions: showing the widget pulls the value in through
 * m_get, and a click pushes it out through m_set. Both are called unchecked, so they must not be
 * empty.
 */
#include "Settings/PrefToggle.h"

#include "Settings/SettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vf {

PrefToggle::PrefToggle(const QString& title, const QString& caption, Get get, Set set, QWidget* parent)
    : QWidget(parent), m_get(std::move(get)), m_set(std::move(set))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    m_toggle = new QCheckBox(title, this);
    layout->addWidget(m_toggle);
    if (!caption.isEmpty()) {
        m_caption = SettingsForm::caption(caption, this);
        // Under the box's text, not under the box.
        m_caption->setContentsMargins(22, 0, 0, 0);
        layout->addWidget(m_caption);
    }
    connect(m_toggle, &QCheckBox::toggled, this, &PrefToggle::toggled);
}

// Does nothing on a toggle built with an empty caption, as it has no label.
void PrefToggle::setCaption(const QString& caption)
{
    if (m_caption)
        m_caption->setText(caption);
}

void PrefToggle::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_value = m_get();
    // Without the blocker, setChecked() would emit toggled and write the value just read back
    // through m_set.
    const QSignalBlocker quiet(m_toggle);
    m_toggle->setChecked(m_value);
}

void PrefToggle::toggled(bool on)
{
    m_value = on;
    m_set(on);
}

} // namespace vf
