/*
 * Lets the user pick where new windows open and, for the custom entry, which folder. The picker
 * and the folder dialog feed choose() and chosen(), which update the member copy, write the
 * preference and then call showChoice(). That one method brings the widgets in line with m_choice
 * and m_folder, so whatever changes either member has to call it afterwards.
 */
#include "Settings/NewWindowFolderSettings.h"

#include "Prefs/Prefs.h"
#include "Settings/SettingsForm.h"
#include "Settings/ViewOptionsView.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

namespace {

// A free function has no tr() of its own; the class's puts these texts in its translation context.
QString entryTitle(NewWindowLocation location)
{
    switch (location) {
    case NewWindowLocation::lastVisited:
        return NewWindowFolderSettings::tr("Where you left off");
    case NewWindowLocation::home:
        return NewWindowFolderSettings::tr("Your home folder");
    case NewWindowLocation::custom:
        return NewWindowFolderSettings::tr("Custom folder");
    }
    return {};
}

} // namespace

NewWindowFolderSettings::NewWindowFolderSettings(Prefs& preferences, QWidget* parent)
    : QWidget(parent),
      m_preferences(preferences),
      m_choice(preferences.newWindowLocation()),
      m_folder(preferences.customWindowFolder())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_picker = new QComboBox(this);
    // The raw value travels as item data: showChoice() finds the entry by it and the picker's
    // handler turns it back into a location, so the entries' order does not matter.
    for (const NewWindowLocation location : NewWindowLocation::allCases())
        m_picker->addItem(entryTitle(location), location.rawValue());
    layout->addWidget(SettingsForm::labelledRow(tr("New windows open"), m_picker, this));

    auto* folderContent = new QWidget(this);
    auto* folderLayout = new QHBoxLayout(folderContent);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_path = new MiddleElidedLabel(folderContent);
    m_choose = new QPushButton(tr("Choose Folder…"), folderContent);
    folderLayout->addWidget(m_path, 1);
    folderLayout->addWidget(m_choose);
    m_folderRow = SettingsForm::labelledRow(tr("Folder"), folderContent, this);
    layout->addWidget(m_folderRow);
    m_caption = SettingsForm::caption(tr("If the folder is unavailable, VellFiles opens your home folder."), this);
    m_caption->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(m_caption);

    showChoice();
    // QComboBox emits activated for the user's picks only, so the setCurrentIndex() in
    // showChoice() does not come back here.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (const auto location = NewWindowLocation::fromRawValue(m_picker->itemData(index).toString()))
            choose(*location);
    });
    connect(m_choose, &QPushButton::clicked, this, &NewWindowFolderSettings::chooseFolder);
}

// The custom entry is stored at once, even when no folder has been picked yet.
void NewWindowFolderSettings::choose(NewWindowLocation location)
{
    m_choice = location;
    m_preferences.setNewWindowLocation(location);
    showChoice();
}

void NewWindowFolderSettings::showChoice()
{
    m_picker->setCurrentIndex(m_picker->findData(m_choice.rawValue()));
    const bool custom = m_choice == NewWindowLocation::custom;
    // Only hidden: m_folder is kept, so returning to the custom entry shows the same folder again.
    m_folderRow->setVisible(custom);
    m_caption->setVisible(custom);
    const QString path = m_folder ? m_folder->displayPath() : QString();
    m_path->setText(path);
    m_path->setToolTip(path);
    m_path->setVisible(m_folder.has_value());
}

void NewWindowFolderSettings::chooseFolder()
{
    // The dialog deletes itself on closing and the QPointer then turns null, so a second click
    // raises the open dialog and a later one makes a new one.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QFileDialog(window());
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setFileMode(QFileDialog::Directory);
    m_dialog->setOption(QFileDialog::ShowDirsOnly);
    m_dialog->setOption(QFileDialog::ReadOnly);  // no New Folder button
    if (m_folder)
        m_dialog->setDirectory(QString::fromStdString(m_folder->path()));
    // Emitted only when the dialog is accepted; cancelling leaves the folder as it was.
    connect(m_dialog, &QFileDialog::fileSelected, this, &NewWindowFolderSettings::chosen);
    // Free-standing: the settings and the browser windows stay usable meanwhile.
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->show();
}

// Leaves m_choice alone. As the dialog does not block, the picker may have moved to another entry
// meanwhile; the folder is then stored, but its row stays hidden.
void NewWindowFolderSettings::chosen(const QString& path)
{
    if (path.isEmpty())
        return;
    m_folder = URL::fileURL(path, true);
    m_preferences.setCustomWindowFolder(m_folder);
    showChoice();
}

} // namespace vf
