/*
 * Keeps an editable extension in step with the stored preference. Each edit goes through edited(),
 * which stores the text if FileOps::newFileExtension() accepts it, and then through showCaption(),
 * which runs the same check again to word the line below. The shown text and the preference can
 * therefore differ while the text is rejected.
 */
#include "Settings/NewFileExtensionField.h"

#include "FileOps/FileOps.h"
#include "Prefs/Prefs.h"
#include "Settings/SettingsForm.h"
#include "Settings/ThemeTextField.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vf {

NewFileExtensionField::NewFileExtensionField(Prefs& preferences, ThemeAppearance& theme, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_text(preferences.newFileExtension())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const QString title = tr("Extension");
    m_field = new ThemeTextField(title, false, [this](const QString& text) { edited(text); }, theme, this);
    m_field->updateValue(m_text);
    layout->addWidget(SettingsForm::labelledRow(title, m_field, this));
    m_caption = SettingsForm::caption(QString(), this);
    m_caption->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_caption);
    showCaption();
}

void NewFileExtensionField::edited(const QString& text)
{
    // Kept even when rejected, so the caption judges what is on screen. If "txt" becomes "txt/",
    // the preference stays "txt".
    m_text = text;
    if (FileOps::newFileExtension(text))
        m_preferences.setNewFileExtension(text);
    showCaption();
}

void NewFileExtensionField::showCaption()
{
    // Parsed here rather than passed in, because the constructor also needs a caption before any
    // edit.
    const std::optional<std::string> extension = FileOps::newFileExtension(m_text);
    m_rejected = !extension;
    if (m_rejected) {
        m_caption->setText(tr("An extension can only have letters, numbers, “-”, “_” and “+”."));
        m_caption->setStyleSheet(QStringLiteral("color: red"));
    } else {
        const QString name = QString::fromStdString(FileOps::newFileName(*extension));
        m_caption->setText(tr("File ▸ New File makes an empty “%1”. Leave the extension empty for none.",
                              "Settings caption; placeholder: the new file's name, like “untitled.txt”")
                               .arg(name));
        // An empty style sheet takes the red of an earlier rejection away again.
        m_caption->setStyleSheet(QString());
    }
}

} // namespace vf
