/*
 * Keeps three things in step: the stored terminal choice, the combo box that shows it, and
 * desktop-entry lookups that finish later. The selection is an id without the suffix, empty for
 * automatic, and rebuild() refills the box from it and from the latest lookup results. Each lookup
 * is a coroutine holding a QPointer to the pane and the counters or selection it started with, and
 * it drops its result when these no longer match. A file picked from disk goes from other()
 * through picked() to check(), which either stores it or raises the alert.
 */
#include "Settings/TerminalSettings.h"

#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsForm.h"
#include "Support/OwnThread.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");
// The colon belongs to the id, which is handed to the shortcut function as it stands.
constexpr char openInTerminalID[] = "openInTerminal:";

} // namespace

std::optional<TerminalApplication> TerminalApplication::entry(const std::string& path,
                                                              const MimeApplications::Environment& environment)
{
    const QString file = QString::fromStdString(path);
    // Case is ignored here, but the id found below must end in lowercase, so an id ending in
    // ".DESKTOP" passes this test and fails that one.
    if (!file.endsWith(desktopSuffix, Qt::CaseInsensitive))
        return std::nullopt;
    const std::optional<QString> id = MimeApplications::desktopID(path, environment);
    // The stored id is looked up with the suffix written as the freedesktop rules spell it.
    if (!id || !id->endsWith(desktopSuffix, Qt::CaseSensitive) || id->size() == desktopSuffix.size())
        return std::nullopt;
    // The entry is read through its id, not its path, because only the id gets stored and a later
    // lookup has nothing else to go by.
    const std::optional<MimeApplications::Application> application = MimeApplications::application(*id, environment);
    if (!application)
        return std::nullopt;
    QString name = application->entry.name;
    if (name.trimmed().isEmpty()) {
        // With a blank name the file name stands in: "/a/b/foo.desktop" gives "foo.desktop", then
        // "foo". Chopping by length also works for a suffix in another case.
        name = file.section(QLatin1Char('/'), -1);
        name.chop(desktopSuffix.size());
    }
    return TerminalApplication {id->chopped(desktopSuffix.size()), name};
}

QCoro::Task<std::optional<TerminalApplication>> TerminalApplication::read(URL url)
{
    // `url` is taken by value because the coroutine can outlive the caller's variable once it
    // suspends.
    if (!url.isFileURL())
        co_return std::nullopt;
    // The path and the environment are copied into the closure before it leaves this thread, so
    // the worker shares no data with the pane.
    auto work = [path = url.path(), environment = MimeApplications::Environment::current()] {
        return entry(path, environment);
    };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<std::optional<TerminalApplication>> TerminalApplication::installed(QString bundleID)
{
    // An empty id means automatic, and would otherwise be looked up as a bare ".desktop".
    if (bundleID.isEmpty())
        co_return std::nullopt;
    auto work = [bundleID, environment = MimeApplications::Environment::current()]() -> std::optional<TerminalApplication> {
        const std::optional<MimeApplications::Application> application =
            MimeApplications::application(bundleID + desktopSuffix, environment);
        if (!application)
            return std::nullopt;
        // A blank entry name falls back to the id, so the picker never gets an empty label from
        // here.
        const QString name = application->entry.name.trimmed().isEmpty() ? bundleID : application->entry.name;
        return TerminalApplication {bundleID, name};
    };
    co_return co_await OwnThread::run(std::move(work));
}

TerminalSettings::TerminalSettings(Prefs& preferences, std::function<QString(const QString&)> shortcut,
                                   SettingsFocus& focus, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_shortcut(std::move(shortcut)),
      m_selection(preferences.terminal().value_or(QString()))
{
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(8);

    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    m_picker = new QComboBox(row);
    QLabel* label = SettingsForm::plainLabel(tr("Open in Terminal uses"), row);
    label->setBuddy(m_picker);
    layout->addWidget(label);
    layout->addSpacing(12);
    layout->addWidget(m_picker, 1);
    m_other = new QPushButton(tr("Other…"), row);
    layout->addWidget(m_other);
    form->addWidget(row);
    focus.mark(row, SettingID::terminalApp);

    m_caption = SettingsForm::caption(caption(QString()), this);
    form->addWidget(m_caption);
    form->addStretch(1);

    // activated fires for the user's choices only, so the index set in rebuild() can't come back
    // as a new choice.
    connect(m_picker, &QComboBox::activated, this, &TerminalSettings::chooseEntry);
    connect(m_other, &QPushButton::clicked, this, &TerminalSettings::other);
    // No lookup has run yet, so the list holds just Automatic and the stored choice until the pane
    // is first shown.
    rebuild();
}

QString TerminalSettings::caption(const QString& shortcut)
{
    QStringList names;
    for (const Prefs::Terminal& terminal : Prefs::terminals())
        names.append(terminal.name);
    // The C locale, many a session's, would join them without the "and".
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    // Names A, B and C give "A, B" and "C", hence "A, B and C"; a single name stays alone. Both
    // parts go through one arg() call, so a "%2" inside a name is not taken for a marker.
    const QString list = names.isEmpty() ? last : tr("%1 and %2", "The last two of a list").arg(names.join(QStringLiteral(", ")), last);
    QString text = tr("Automatic picks the first installed of %1.").arg(list);
    // The shortcut is the user's own; without one the sentence would name nothing.
    if (!shortcut.isEmpty())
        text += QLatin1Char(' ') + tr("%1 opens the current folder.").arg(shortcut);
    return text;
}

void TerminalSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Raised before the lookups below start, so that they carry the new number and those of an
    // earlier showing no longer match.
    ++m_shown;
    // The pane lives as long as the window: what is stored may have changed while it was hidden.
    if (const QString stored = m_preferences.terminal().value_or(QString()); stored != m_selection) {
        m_selection = stored;
        // The name belonged to the previous selection; until lookUpName() finds the new one, the
        // id is shown instead.
        m_selectedName.reset();
        rebuild();
    }
    // Asked for on every showing, since the user may have changed the shortcut meanwhile.
    m_caption->setText(caption(m_shortcut ? m_shortcut(QString::fromLatin1(openInTerminalID)) : QString()));
    spawn(findInstalled(QPointer(this), m_shown), "TerminalSettings.findInstalled");
    lookUpName();
}

void TerminalSettings::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // What was still being looked up is for a pane no longer shown.
    ++m_shown;
}

void TerminalSettings::rebuild()
{
    // Clearing and refilling moves the current index several times; listeners on the picker must
    // not see those steps.
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    m_picker->addItem(tr("Automatic"), QString());
    bool known = false;
    for (const Prefs::Terminal& terminal : Prefs::terminals()) {
        const bool chosen = terminal.bundleID == m_selection;
        known = known || chosen;
        // A chosen terminal stays listed even when it isn't installed, so the picker still shows
        // what is stored.
        if (chosen || m_installed.contains(terminal.bundleID))
            m_picker->addItem(terminal.name, terminal.bundleID);
    }
    // A choice outside the known terminals gets its own item at the end, labelled with its id
    // while its name is unknown. It leaves the list at the next rebuild after something else is
    // chosen.
    if (!m_selection.isEmpty() && !known)
        m_picker->addItem(m_selectedName.value_or(m_selection), m_selection);
    // findData() gives -1 when nothing matches, and the clamp turns that into item 0, Automatic.
    m_picker->setCurrentIndex(std::max(0, m_picker->findData(m_selection)));
}

void TerminalSettings::chooseEntry(int index)
{
    // A pick still being checked is given up for this choice.
    m_pendingChoice.reset();
    ++m_pendingSerial;
    // Read before rebuild(), which clears the items and makes `index` meaningless.
    m_selection = m_picker->itemData(index).toString();
    m_selectedName.reset();
    // The empty id is stored as no value at all, which is how automatic is told apart when the
    // preference is read back.
    m_preferences.setTerminal(m_selection.isEmpty() ? std::nullopt : std::optional<QString>(m_selection));
    rebuild();
    lookUpName();
}

void TerminalSettings::other()
{
    m_pendingChoice.reset();
    ++m_pendingSerial;
    // One chooser at a time. The QPointer goes null once the closed dialog deletes itself, so the
    // next click opens a new one.
    if (m_chooser) {
        m_chooser->raise();
        return;
    }
    auto* chooser = new QFileDialog(window(), tr("Choose a Terminal"), QStringLiteral("/usr/share/applications"),
                                    tr("Applications (*.desktop)"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setWindowModality(Qt::WindowModal);
    m_chooser = chooser;
    connect(chooser, &QFileDialog::fileSelected, this, &TerminalSettings::picked);
    // open() returns at once; the file arrives later through fileSelected.
    chooser->open();
}

void TerminalSettings::picked(const QString& path)
{
    if (path.isEmpty()) {
        refuse();
        return;
    }
    const URL url = URL::fileURL(path);
    m_pendingChoice = url;
    // The choice and the serial are both set before the check starts, because check() compares its
    // own copies against them.
    ++m_pendingSerial;
    spawn(check(QPointer(this), m_shown, m_pendingSerial, url), "TerminalSettings.check");
}

void TerminalSettings::lookUpName()
{
    spawn(findName(QPointer(this), m_shown, m_selection), "TerminalSettings.findName");
}

void TerminalSettings::refuse()
{
    // An alert still on screen serves for this refusal too, so repeated failures don't stack up.
    if (m_refusal)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("This application couldn’t be selected."), QString(),
                                  QMessageBox::Ok, window());
    alert->setText(tr("This application couldn’t be selected."));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_refusal = alert;
    alert->open();
}

// Static, with the pane passed as a QPointer: the widget may be destroyed during the wait, and a
// plain `this` would then dangle.
QCoro::Task<void> TerminalSettings::findInstalled(QPointer<TerminalSettings> self, int shown)
{
    QStringList ids;
    for (const Prefs::Terminal& terminal : Prefs::terminals())
        ids.append(terminal.bundleID);
    const QSet<QString> found = co_await Prefs::installed(ids);
    // `self` has to be tested first, as the counter lives in the pane.
    if (!self || self->m_shown != shown)
        co_return;
    self->m_installed = found;
    self->rebuild();
    Q_EMIT self->installedChanged();
}

QCoro::Task<void> TerminalSettings::findName(QPointer<TerminalSettings> self, int shown, QString selection)
{
    const std::optional<TerminalApplication> application = co_await TerminalApplication::installed(selection);
    // The selection is compared as well, because a choice made while the pane stays visible
    // doesn't raise m_shown.
    if (!self || self->m_shown != shown || self->m_selection != selection)
        co_return;
    // A lookup that finds nothing clears the name, and rebuild() falls back to the id.
    self->m_selectedName = application ? std::optional<QString>(application->name) : std::nullopt;
    self->rebuild();
    Q_EMIT self->selectedNameChanged();
}

QCoro::Task<void> TerminalSettings::check(QPointer<TerminalSettings> self, int shown, int serial, URL url)
{
    const std::optional<TerminalApplication> application = co_await TerminalApplication::read(url);
    if (!self)
        co_return;
    // A newer pick, a choice in the picker or the pane leaving the screen drops this one silently.
    if (self->m_shown != shown || self->m_pendingSerial != serial || self->m_pendingChoice != url) {
        Q_EMIT self->choiceChecked();
        co_return;
    }
    if (application) {
        // The name is set before rebuild(), so the new item shows it at once instead of its id.
        self->m_selectedName = application->name;
        self->m_selection = application->bundleID;
        self->m_preferences.setTerminal(application->bundleID);
        self->rebuild();
        self->lookUpName();
    } else {
        self->refuse();
    }
    // While the pane exists, choiceChecked follows each finished check, dropped ones included, and
    // comes after the state has settled.
    Q_EMIT self->choiceChecked();
}

} // namespace vf
