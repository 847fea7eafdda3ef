/*
 * Makes the labels, titled groups and control rows of the settings panes as Qt child widgets, so
 * that the parent tree owns them.
 */
#include "Settings/SettingsForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vf::SettingsForm {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format, and a text with tags in it would show as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    // Relative to the label's own font: 10 pt becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QVBoxLayout* section(const QString& header, QVBoxLayout& into, QWidget* parent)
{
    auto* group = new QGroupBox(header, parent);
    auto* rows = new QVBoxLayout(group);
    rows->setSpacing(6);
    into.addWidget(group);
    return rows;
}

QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    QLabel* label = plainLabel(title, row);
    // With a buddy, an "&" in the title marks a mnemonic that moves the focus to the control.
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addSpacing(12);
    layout->addWidget(control, 1);
    return row;
}

} // namespace vf::SettingsForm
