/*
 * Builds a single column of sections in the constructor and registers each setting's row with the
 * focus helper, so that it can be found by its ID. Simple switches read and write the preferences
 * directly through getter and setter pointers. The default file browser row is different: its
 * answer comes from the desktop, so coroutines fetch or change it and showFileViewer puts the
 * result into the widgets. These coroutines hold the pane by QPointer, because it can be destroyed
 * while they wait.
 */
#include "Settings/GeneralSettings.h"

#include "Prefs/Prefs.h"
#include "Settings/CommandLineTool.h"
#include "Settings/LanguageSection.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Settings/NewFileExtensionField.h"
#include "Settings/NewWindowFolderSettings.h"
#include "Settings/PrefToggle.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsForm.h"
#include "Settings/UpdatesSection.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace vf {

namespace {

using Getter = bool (Prefs::*)() const;
using Setter = void (Prefs::*)(bool);

// Binds a getter and setter pair of Prefs to a switch. Both lambdas keep a reference to the
// preferences, which must therefore outlive the switch.
PrefToggle* prefToggle(Prefs& prefs, const QString& title, const QString& caption, Getter get, Setter set,
                       QWidget* parent)
{
    return new PrefToggle(
        title, caption, [&prefs, get] { return (prefs.*get)(); }, [&prefs, set](bool on) { (prefs.*set)(on); },
        parent);
}

// The panel may have no tray at all; then the switch alone would show nothing.
QString quickSearchCaption()
{
    QString caption = GeneralSettings::tr(
        "A VellFiles icon in the panel opens a search box that finds apps, files and folders as you type. "
        "You can also give “vellfiles --search” a keyboard shortcut in your desktop’s settings.");
    // Asked once, while the pane is built; the caption doesn't follow a tray that appears later.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        caption += QLatin1Char(' ') + GeneralSettings::tr("This desktop shows no tray icons.");
    return caption;
}

// A fixed note whose `quoted` parts are commands, shown as code.
QLabel* inlineCodeNote(const QString& text, QWidget* parent)
{
    // Escaping comes before splitting, so the only tags in the result are the ones added here.
    // Backticks survive the escaping, and the pieces with odd indexes are those between them:
    // “Then `vellfiles .` opens” gives “Then ”, “vellfiles .” and “ opens”, and only index 1
    // becomes code.
    QStringList parts = text.toHtmlEscaped().split(QLatin1Char('`'));
    for (qsizetype i = 1; i < parts.size(); i += 2)
        parts[i] = QStringLiteral("<code>") + parts[i] + QStringLiteral("</code>");
    QLabel* note = SettingsForm::caption(QString(), parent);
    note->setTextFormat(Qt::RichText);
    note->setText(parts.join(QString()));
    note->setContentsMargins(4, 0, 4, 0);
    return note;
}

} // namespace

GeneralSettings::GeneralSettings(Parts parts, SettingsFocus& focus, QWidget* parent)
    : QWidget(parent), m_parts(std::move(parts))
{
    // The preferences, theme and updates are dereferenced without a test, so the caller must
    // supply all three. The quickSearch and shortcut callbacks may be empty and are tested before
    // use.
    Prefs& prefs = *m_parts.preferences;
    // Must be read before addBrowsing runs, which picks the Return key entry from it.
    m_returnOpens = prefs.returnOpens();
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(12);

    // The offered languages are read once, when the pane is made.
    m_language = new LanguageSection(prefs, LanguageSection::availableLanguages(m_parts.translations), m_parts.relaunch, this);
    form->addWidget(m_language);
    focus.mark(m_language, SettingID::language);

    addBrowsing(*form, focus);
    QVBoxLayout* newFiles = SettingsForm::section(tr("New Files"), *form, this);
    m_extension = new NewFileExtensionField(prefs, *m_parts.theme, this);
    newFiles->addWidget(m_extension);
    focus.mark(m_extension, SettingID::newFileExtension);

    m_updates = new UpdatesSection(*m_parts.updates, this);
    form->addWidget(m_updates);
    focus.mark(m_updates, SettingID::updates);

    QVBoxLayout* copying = SettingsForm::section(tr("Copying"), *form, this);
    PrefToggle* verify = prefToggle(
        prefs, tr("Verify copies"),
        tr("Reads every copied file back and compares it with the original. Slower, but catches failing disks and cables."),
        &Prefs::verifyCopies, &Prefs::setVerifyCopies, this);
    copying->addWidget(verify);
    focus.mark(verify, SettingID::verifyCopies);

    QVBoxLayout* quickSearch = SettingsForm::section(tr("Quick Search"), *form, this);
    // Built by hand instead of with prefToggle, because switching it must also show or hide the
    // tray icon.
    m_quickSearch = new PrefToggle(
        tr("Quick search in the system tray"), quickSearchCaption(), [&prefs] { return prefs.dockSearch(); },
        [this](bool on) { setQuickSearch(on); }, this);
    quickSearch->addWidget(m_quickSearch);
    focus.mark(m_quickSearch, SettingID::dockSearch);

    addFileBrowser(*form, focus);
    addCommandLine(*form, focus);
    form->addStretch(1);
}

void GeneralSettings::addBrowsing(QVBoxLayout& form, SettingsFocus& focus)
{
    Prefs& prefs = *m_parts.preferences;
    QVBoxLayout* browsing = SettingsForm::section(tr("Browsing"), form, this);
    // The caption is made once from the shortcut of this moment: “Ctrl+Shift+.” gives “Also
    // Ctrl+Shift+. in any window.” Without a callback or a shortcut the row has no caption.
    const QString hiddenKeys = m_parts.shortcut ? m_parts.shortcut(QStringLiteral("toggleHiddenFiles:")) : QString();
    m_hiddenFiles = prefToggle(prefs, tr("Show hidden files"),
                               hiddenKeys.isEmpty() ? QString() : tr("Also %1 in any window.").arg(hiddenKeys),
                               &Prefs::showHidden, &Prefs::setShowHidden, this);
    browsing->addWidget(m_hiddenFiles);
    focus.mark(m_hiddenFiles, SettingID::hiddenFiles);
    PrefToggle* foldersFirst =
        prefToggle(prefs, tr("Keep folders on top"), QString(), &Prefs::foldersFirst, &Prefs::setFoldersFirst, this);
    browsing->addWidget(foldersFirst);
    focus.mark(foldersFirst, SettingID::foldersFirst);
    PrefToggle* addressBars = prefToggle(
        prefs, tr("Address bar in each pane"),
        tr("In Dual Pane, each side has its own path bar instead of just the folder name."),
        &Prefs::dualPaneAddressBars, &Prefs::setDualPaneAddressBars, this);
    browsing->addWidget(addressBars);
    focus.mark(addressBars, SettingID::addressBars);
    PrefToggle* reopen =
        prefToggle(prefs, tr("Reopen windows from last time"), tr("Windows, tabs and panes come back when VellFiles starts."),
                   &Prefs::reopenWindows, &Prefs::setReopenWindows, this);
    browsing->addWidget(reopen);
    focus.mark(reopen, SettingID::reopenWindows);
    PrefToggle* archives = prefToggle(
        prefs, tr("Open archives like folders"),
        tr("Opening a zip (or tar, 7z, rar…) shows what's inside; copy things out from there. Extract unpacks it."),
        &Prefs::openArchivesAsFolders, &Prefs::setOpenArchivesAsFolders, this);
    browsing->addWidget(archives);
    focus.mark(archives, SettingID::archives);

    m_returnKey = new QComboBox(this);
    m_returnKey->addItem(tr("Renames the selection"), false);
    m_returnKey->addItem(tr("Opens the selection"), true);
    // Index 1 must remain the entry whose data is true; reordering the two items would preselect
    // the wrong one.
    m_returnKey->setCurrentIndex(m_returnOpens ? 1 : 0);
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so filling
    // the picker writes nothing back. The entry's data, not its position, decides what is stored.
    connect(m_returnKey, &QComboBox::activated, this,
            [this](int index) { chooseReturnKey(m_returnKey->itemData(index).toBool()); });
    QWidget* returnRow = SettingsForm::labelledRow(tr("Return key"), m_returnKey, this);
    browsing->addWidget(returnRow);
    focus.mark(returnRow, SettingID::returnKey);

    m_newWindowFolder = new NewWindowFolderSettings(prefs, this);
    browsing->addWidget(m_newWindowFolder);
    focus.mark(m_newWindowFolder, SettingID::newWindowFolder);

}

void GeneralSettings::addFileBrowser(QVBoxLayout& form, SettingsFocus& focus)
{
    QVBoxLayout* fileBrowser = SettingsForm::section(tr("Default File Browser"), form, this);
    m_fileViewer = new QWidget(this);
    auto* viewerRows = new QVBoxLayout(m_fileViewer);
    viewerRows->setContentsMargins(4, 2, 4, 2);
    viewerRows->setSpacing(1);
    m_fileViewerToggle = new QCheckBox(tr("Open folders and “Show in Folder” in VellFiles"), m_fileViewer);
    // Off until the desktop's answer is read.
    m_fileViewerToggle->setEnabled(false);
    viewerRows->addWidget(m_fileViewerToggle);
    QLabel* viewerCaption =
        SettingsForm::caption(tr("Apps that open folders or show files in the file manager open VellFiles instead."), m_fileViewer);
    viewerCaption->setContentsMargins(22, 0, 0, 0);
    viewerRows->addWidget(viewerCaption);
    m_fileViewerProblem = SettingsForm::caption(QString(), m_fileViewer);
    m_fileViewerProblem->setContentsMargins(22, 0, 0, 0);
    m_fileViewerProblem->hide();
    viewerRows->addWidget(m_fileViewerProblem);
    fileBrowser->addWidget(m_fileViewer);
    focus.mark(m_fileViewer, SettingID::defaultFileBrowser);
    // The clicked signal is needed here, not toggled: showFileViewer calls setChecked, which would
    // emit toggled and start another switch of the desktop's setting.
    connect(m_fileViewerToggle, &QCheckBox::clicked, this,
            [this](bool on) { spawn(switchFileViewer(QPointer(this), on), "GeneralSettings.switchFileViewer"); });
    // The constructor doesn't wait for the answer. Until showFileViewer has run, fileViewerRead()
    // is false and the checkbox can't be used.
    spawn(readFileViewer(QPointer(this)), "GeneralSettings.readFileViewer");

}

void GeneralSettings::addCommandLine(QVBoxLayout& form, SettingsFocus& focus)
{
    QVBoxLayout* commandLine = SettingsForm::section(tr("Command Line"), form, this);
    m_installTool = new QPushButton(tr("Install…"), this);
    m_installTool->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* toolRow = new QWidget(this);
    auto* toolLayout = new QHBoxLayout(toolRow);
    toolLayout->setContentsMargins(4, 2, 4, 2);
    toolLayout->addWidget(SettingsForm::plainLabel(QStringLiteral("vellfiles"), toolRow));
    toolLayout->addStretch(1);
    toolLayout->addWidget(m_installTool);
    commandLine->addWidget(toolRow);
    focus.mark(m_installTool, SettingID::commandLine);
    connect(m_installTool, &QPushButton::clicked, this, [this] { CommandLineTool::install(window()); });
    commandLine->addWidget(inlineCodeNote(tr("Then `vellfiles .` opens the current folder in VellFiles."), this));

}

// Updates the pane's own copy along with the preference, since returnOpens() answers from the
// copy.
void GeneralSettings::chooseReturnKey(bool opens)
{
    m_returnOpens = opens;
    m_parts.preferences->setReturnOpens(opens);
}

void GeneralSettings::setQuickSearch(bool on)
{
    Prefs& prefs = *m_parts.preferences;
    prefs.setDockSearch(on);
    // What the store holds decides, whatever showing the icon achieves.
    if (m_parts.quickSearch)
        m_parts.quickSearch(prefs.dockSearch());
}

} // namespace vf

namespace vf {

// Static, with the pane passed as a QPointer by value, so the coroutine's frame keeps its own weak
// reference. A member coroutine would resume with a dangling this if the pane were destroyed
// during the wait.
QCoro::Task<void> GeneralSettings::readFileViewer(QPointer<GeneralSettings> self)
{
    auto work = [] { return FileViewer::state(); };
    const FileViewer::State state = co_await OwnThread::run(std::move(work));
    // Has to be tested after the co_await; a test made before it says nothing about the pane now.
    if (self)
        self->showFileViewer(state);
}

QCoro::Task<void> GeneralSettings::switchFileViewer(QPointer<GeneralSettings> self, bool on)
{
    if (!self)
        co_return;
    // Takes the requested value in advance, so isFileViewer() already answers with it during the
    // wait. The final state overwrites it: asked for true, but with the desktop reporting false,
    // it ends as false.
    self->m_isFileViewer = on;
    // Blocks a second click while this switch is under way, so two switches can't overlap.
    // showFileViewer enables the box again if the state says installed.
    self->m_fileViewerToggle->setEnabled(false);
    // Captures only values and nothing of the pane, so the work can finish after the pane is gone.
    auto work = [on, program = QCoreApplication::applicationFilePath()] {
        return FileViewer::setVellFiles(on, FileViewer::Environment::current(), program);
    };
    const FileViewer::State state = co_await OwnThread::run(std::move(work));
    // The bus name follows what the desktop now does, also when the window has closed meanwhile.
    FileViewer::followChoice(state.isVellFiles);
    if (self)
        self->showFileViewer(state);
}

// Both coroutines end here, so the first reading and a later switch set the widgets in the same
// way. The problem line is shown only when there is text for it, and a later state without a
// problem hides it again.
void GeneralSettings::showFileViewer(const FileViewer::State& state)
{
    // What the desktop does now, not what was asked: an override or a failure switches it back.
    m_isFileViewer = state.isVellFiles;
    m_fileViewerToggle->setChecked(state.isVellFiles);
    m_fileViewerToggle->setEnabled(state.installed);
    m_fileViewerProblem->setText(state.problem);
    m_fileViewerProblem->setVisible(!state.problem.isEmpty());
    // Set before the signal, so that a slot already finds fileViewerRead() true. The signal
    // follows every answer shown, not only the first.
    m_fileViewerRead = true;
    Q_EMIT fileViewerShown();
}

} // namespace vf
