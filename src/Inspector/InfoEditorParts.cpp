#include "Inspector/InfoEditorParts.h"

#include "Files/ChosenFile.h"
#include "Files/FileStatus.h"
#include "Inspecting/InspectorColors.h"
#include "Platform/Error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include <unistd.h>

namespace vf {

FileInfoEditing::Names InfoEditorNames::names(std::uint32_t uid, std::uint32_t gid)
{
    {
        std::lock_guard lock(m_lock);
        const auto user = m_users.find(uid);
        const auto group = m_groups.find(gid);
        if (user != m_users.end() && group != m_groups.end())
            return FileInfoEditing::Names {user->second, group->second, uid == ::getuid()};
    }
    // Looked up without the lock: a slow directory service holds up only this read.
    FileInfoEditing::Names found = FileInfoEditing::names(uid, gid);
    std::lock_guard lock(m_lock);
    m_users.insert_or_assign(uid, found.owner);
    m_groups.insert_or_assign(gid, found.group);
    return found;
}

QSize InfoEditorChoice::minimumSizeHint() const
{
    const QSize full = QComboBox::minimumSizeHint();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Room for a few letters and the "…": enough to tell the choices apart.
    const QSize letters(fontMetrics().horizontalAdvance(QStringLiteral("Read\u2026")), fontMetrics().height());
    const QSize least = style()->sizeFromContents(QStyle::CT_ComboBox, &option, letters, this);
    return {std::min(least.width(), full.width()), full.height()};
}

void InfoEditorChoice::initStyleOption(QStyleOptionComboBox* option) const
{
    QComboBox::initStyleOption(option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn clipped, not shortened: cut it to the field here.
    option->currentText = fontMetrics().elidedText(option->currentText, Qt::ElideRight, field.width() - 2);
}

namespace InfoEditorParts {

QString text(const char* source, const char* comment)
{
    return QCoreApplication::translate("InfoEditor", source, comment);
}

void setForeground(QWidget& widget, const QColor& colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

void setPoints(QWidget& widget, double points)
{
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * points / 12.0);
    widget.setFont(font);
}

QColor errorColour(const QWidget& widget)
{
    return InspectorColors::error(ThemeStyle::appearance(), widget.palette());
}

QColor secondaryColour(const QWidget& widget)
{
    // From the palette the widget inherits: its own may carry a tint set on it (a message label's
    // error colour), which the secondary colour, a shade of the text colour, would take on.
    const QPalette inherited = widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
    return InspectorColors::secondary(ThemeStyle::appearance(), inherited);
}

QLabel* messageLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setPoints(*label, 11);
    setForeground(*label, errorColour(*label));
    label->hide();
    return label;
}

void finish(const std::optional<QString>& error, QLabel& label)
{
    setForeground(label, errorColour(label));
    if (!error) {
        label.clear();
        label.hide();
        return;
    }
    label.setText(text("Couldn’t change that: ") + *error);
    label.show();
}

QString posixText(int code)
{
    return PosixError(code).message();
}

std::optional<struct statx> statusOf(const InfoEditorPinning& item, const URL& url)
{
    if (!item.file)
        return FileStatus::ofPath(url.path());
    try {
        return item.file->withParent([](int, const std::string&, const struct statx& found) { return found; });
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace InfoEditorParts

} // namespace vf
