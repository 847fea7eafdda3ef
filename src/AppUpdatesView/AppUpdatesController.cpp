/*
 * Runs the App Updates sheet: it builds a row for each address, and the first show starts a chain
 * that reads the applications, finds the software centre, asks the shared lookups and then checks
 * the applications a limited number at a time. Addresses, rows, facts and results share one index,
 * which is how a finished check finds its row. The coroutines can outlast the sheet, so they hold
 * copies and a guarded pointer, and after each wait they look at both the pointer and the cancel
 * token before touching the sheet.
 */
#include "AppUpdatesView/AppUpdatesController.h"

#include "Platform/DesktopEntry.h"
#include "Platform/MimeApplications.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "WindowSheets/SheetColumn.h"
#include "WindowSheets/SheetFont.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QPalette>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("AppUpdatesController", text, comment);
}

// A start that failed is heard on the main thread.
void beepLater()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Sounds::beep(); }, Qt::QueuedConnection);
}

// Takes the first application registered for appstream: addresses. None is returned when there is
// no such application or when it needs a terminal.
std::optional<AppUpdateRow::SoftwareCentre> softwareCentreNow()
{
    const MimeApplications::Choice choice = MimeApplications::forType(QStringLiteral("x-scheme-handler/appstream"));
    if (choice.applications.empty() || choice.applications.front().entry.terminal)
        return std::nullopt;
    // A copy, because the opener below keeps the entry long after `choice` is gone.
    const DesktopEntry entry = choice.applications.front().entry;
    AppUpdateRow::SoftwareCentre centre;
    centre.name = entry.name.isEmpty() ? choice.applications.front().id : entry.name;
    // The start runs on an own thread so that a click does not hold up the window.
    centre.open = [entry](const QUrl& address) {
        OwnThread::start([entry, address] {
            if (!ApplicationLaunch::open(entry, {URL::fromQUrl(address)}))
                beepLater();
        });
    };
    return centre;
}

// The search for the handler runs on an own thread, and the caller resumes with its answer.
QCoro::Task<std::optional<AppUpdateRow::SoftwareCentre>> liveSoftwareCentre()
{
    co_return co_await OwnThread::run(&softwareCentreNow);
}

} // namespace

// Gathers the real work behind replaceable functions; the caller supplies revealing and icons. The
// constructor takes these steps as they are, so others can be given in their place.
AppUpdatesController::Steps AppUpdatesController::liveSteps(
    std::function<void(const URL&)> reveal, std::function<QCoro::Task<std::optional<QIcon>>(std::string path)> icon)
{
    Steps steps;
    steps.read = [](std::vector<URL> urls) { return AppUpdateCheck::read(std::move(urls)); };
    steps.lookUp = [](std::vector<InstalledApp> apps) { return AppUpdateCheck::lookUp(std::move(apps)); };
    // The notes settings are fetched once, when the steps are made, and each check starts from a
    // copy of them.
    steps.check = [notes = AppStreamNotes::Settings::system()](InstalledApp app, AppUpdateCheck::Lookups lookups,
                                                               CancelToken token) {
        AppUpdateCheck::CheckSettings settings;
        settings.notes = notes;
        // Both the notes and the download stop with the same token. It is copied here first,
        // because the next line moves it away.
        settings.notes.token = token;
        settings.fetch.token = std::move(token);
        return AppUpdateCheck::check(std::move(app), std::move(lookups), std::move(settings));
    };
    steps.icon = std::move(icon);
    steps.softwareCentre = &liveSoftwareCentre;
    // The entry is read at the click, not remembered from the check, so a file removed meanwhile
    // ends in a beep instead of a start.
    steps.openers.launch = [](const URL& entry) {
        OwnThread::start([entry] {
            const std::optional<DesktopEntry> read = DesktopEntry::read(entry.path());
            if (!read || !ApplicationLaunch::open(*read, {}))
                beepLater();
        });
    };
    steps.openers.reveal = std::move(reveal);
    steps.openers.openPage = [](const QUrl& page) {
        if (!QDesktopServices::openUrl(page))
            Sounds::beep();
    };
    return steps;
}

// Facts and results get one empty slot per address. Their sizes come from m_urls, as `urls` has
// been moved from by then, so m_urls has to be declared before them.
AppUpdatesController::AppUpdatesController(std::vector<URL> urls, Steps steps, QWidget* parent)
    : QDialog(parent)
    , m_urls(std::move(urls))
    , m_steps(std::move(steps))
    , m_apps(m_urls.size())
    , m_results(m_urls.size())
{
    setWindowTitle(localized("App Updates", "Title of the sheet that checks the selected apps for updates"));
    // Revealing a file shows it in the window this sheet covers.
    if (m_steps.openers.reveal)
        m_steps.openers.reveal = [self = QPointer(this), reveal = m_steps.openers.reveal](const URL& file) {
            if (self)
                self->closeSheet();
            reveal(file);
        };

    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    auto* title = new QLabel(windowTitle(), this);
    title->setFont(sheetFont(15, QFont::DemiBold));
    stack->addWidget(title);
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(sheetFont(12));
    QPalette secondary = m_summary->palette();
    QColor faded = secondary.color(QPalette::WindowText);
    faded.setAlphaF(0.65f);
    secondary.setColor(QPalette::WindowText, faded);
    m_summary->setPalette(secondary);
    // Holds the summary to the sheet's width less both margins and 40 more.
    m_summary->setMaximumWidth(sheetWidth - 2 * SheetColumn::margin - 40);
    stack->addWidget(m_summary);
    // 12 after the summary and 16 after the list, the stack's 4 included.
    stack->addSpacing(4);
    stack->addWidget(makeList());
    stack->addSpacing(8);
    auto* footer = new QWidget(this);
    auto* footerLine = new QHBoxLayout(footer);
    footerLine->setContentsMargins(0, 0, 0, 0);
    footerLine->addStretch(1);
    m_done = new QPushButton(localized("Done"), footer);
    // Return presses Done; the rows' buttons give up their own auto-default for this.
    m_done->setDefault(true);
    footerLine->addWidget(m_done);
    connect(m_done, &QPushButton::clicked, this, &AppUpdatesController::closeSheet);
    stack->addWidget(footer);

    const SheetColumn::Container container = SheetColumn::container(stack, {m_list, footer}, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container.view);
    setFixedWidth(sheetWidth);

    // Icons load apart from the checks and start before the sheet is shown. Each task guards its
    // own row, not the sheet.
    for (AppUpdateRow* row : m_rows)
        if (m_steps.icon)
            spawn(readIcon(QPointer(row), m_steps, row->url().path()), "AppUpdates.icon");
    updateSummary();
}

// Covers a sheet destroyed without being closed: checks still under way are told to stop.
AppUpdatesController::~AppUpdatesController()
{
    m_cancel.cancel();
}

QWidget* AppUpdatesController::makeList()
{
    m_list = new QScrollArea(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget below hands it to the scroll area, and the separators and
    // rows belong to it.
    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(document);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const URL& url : m_urls) {
        // A line goes before each row except the first, so n rows have n - 1 lines.
        if (!m_rows.empty()) {
            // A hairline, not the frame's full text colour.
            auto* separator = new QWidget(document);
            separator->setFixedHeight(1);
            QPalette line = separator->palette();
            QColor colour = line.color(QPalette::WindowText);
            colour.setAlphaF(0.15f);
            // An automatically filled widget paints its Window colour, so the faint text colour is
            // placed in that role.
            line.setColor(QPalette::Window, colour);
            separator->setPalette(line);
            separator->setAutoFillBackground(true);
            rows->addWidget(separator);
        }
        auto* row = new AppUpdateRow(url, document);
        m_rows.push_back(row);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    m_list->setWidget(document);
    const int n = int(m_urls.size());
    // Three rows take 3 * 56 + 2 = 170 pixels, with one for each line between them; beyond
    // listLimit the list scrolls. No rows need their own case, as n - 1 would be negative.
    m_list->setFixedHeight(n == 0 ? 0 : std::min(AppUpdateRow::rowHeight * n + (n - 1), listLimit));
    return m_list;
}

// A sheet can be shown more than once, for example after being hidden; m_started keeps the checks
// from starting again.
void AppUpdatesController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    spawn(run(QPointer(this), m_steps, m_urls, m_cancel.token()), "AppUpdates.checks");
}

// Takes its arguments by value because the frame lives across waits, when the caller's objects may
// be gone. A closed sheet ends the chain at the next test.
QCoro::Task<void> AppUpdatesController::run(QPointer<AppUpdatesController> self, Steps steps, std::vector<URL> urls,
                                            CancelToken token)
{
    std::vector<InstalledApp> apps = co_await steps.read(std::move(urls));
    if (!self || token.isCancelled())
        co_return;
    // Passes a copy, since the lookups below still need the list.
    self->showDetails(apps);
    std::optional<AppUpdateRow::SoftwareCentre> centre;
    if (steps.softwareCentre)
        centre = co_await steps.softwareCentre();
    if (!self || token.isCancelled())
        co_return;
    // Stored in the sheet's own steps, not in this coroutine's copy, because showResult reads it
    // there. It has to be in place before the first check can finish.
    self->m_steps.openers.softwareCentre = std::move(centre);
    AppUpdateCheck::Lookups lookups = co_await steps.lookUp(std::move(apps));
    if (!self || token.isCancelled())
        co_return;
    self->startChecks(std::move(lookups));
}

// Waits for one application's check and reports it under `index`, so checks may finish in a
// different order from the rows.
QCoro::Task<void> AppUpdatesController::runCheck(QPointer<AppUpdatesController> self, Steps steps, InstalledApp app,
                                                 AppUpdateCheck::Lookups lookups, CancelToken token, std::size_t index)
{
    const AppUpdateResult result = co_await steps.check(std::move(app), std::move(lookups), token);
    // A closed sheet shows nothing more.
    if (!self || token.isCancelled())
        co_return;
    self->checkFinished(index, result);
}

QCoro::Task<void> AppUpdatesController::readIcon(QPointer<AppUpdateRow> row, Steps steps, std::string path)
{
    const std::optional<QIcon> icon = co_await steps.icon(std::move(path));
    if (row && icon)
        row->setIcon(*icon);
}

// The answer is matched to the rows by position, so it must keep the order of the addresses. The
// loop stops at the shorter of the two, and slots beyond it stay empty.
void AppUpdatesController::showDetails(std::vector<InstalledApp> apps)
{
    for (std::size_t i = 0; i < apps.size() && i < m_rows.size(); ++i) {
        // The row reads the facts before the next line moves them into the slot.
        m_rows[i]->setDetails(apps[i]);
        m_apps[i] = std::move(apps[i]);
    }
}

// Fills the free places at the start; afterwards each finished check starts a successor. The
// lookups are kept because those later checks need them too.
void AppUpdatesController::startChecks(AppUpdateCheck::Lookups lookups)
{
    m_lookups = std::move(lookups);
    while (m_next < m_apps.size() && m_running < checksAtOnce)
        startNext();
}

void AppUpdatesController::startNext()
{
    // Advanced before anything else, so an index is handed out once and the loop in startChecks
    // moves on even when a slot is skipped.
    const std::size_t index = m_next++;
    if (!m_apps[index])
        return;
    // Counted before the check starts, so one that finishes at once is already included when
    // checkFinished subtracts it.
    ++m_running;
    spawn(runCheck(QPointer(this), m_steps, *m_apps[index], m_lookups, m_cancel.token(), index), "AppUpdates.check");
}

// Gives the freed place to the next application, which keeps the number running within
// checksAtOnce.
void AppUpdatesController::checkFinished(std::size_t index, const AppUpdateResult& result)
{
    --m_running;
    showResult(result, index);
    if (m_next < m_apps.size() && !m_cancel.isCancelled())
        startNext();
}

void AppUpdatesController::showResult(const AppUpdateResult& result, std::size_t index)
{
    if (index >= m_results.size())
        return;
    // Stored before the summary is updated, since the summary is worked out from these slots.
    m_results[index] = result;
    if (!m_apps[index])
        return;
    m_rows[index]->showResult(result, *m_apps[index], m_steps.openers);
    updateSummary();
    // Screen readers are told once all results are in, after updateSummary has written the closing
    // sentence, and not at each step.
    if (std::all_of(m_results.begin(), m_results.end(), [](const auto& slot) { return slot.has_value(); })) {
        QAccessibleEvent announcement(m_summary, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
}

// Says that checking goes on while a slot is empty, and otherwise sums up. Updates waiting come
// first; failing that, the sentence depends on how many applications gave a definite answer.
void AppUpdatesController::updateSummary()
{
    const std::int64_t n = std::int64_t(m_urls.size());
    if (std::any_of(m_results.begin(), m_results.end(), [](const auto& slot) { return !slot; })) {
        m_summary->setText(n == 1 ? localized("Checking…", "App Updates: one app is being checked")
                                  : localized("Checking %1 apps…", "plural").arg(n));
        return;
    }
    // `known` counts the applications with an update and those up to date. With three up to date
    // and two that could not be told, updates is 0 and known is 3 of 5, giving "No updates for the
    // 3 apps VellFiles could check."
    std::int64_t updates = 0;
    std::int64_t known = 0;
    // Reading the slots is sound here because the test above returned if one was empty.
    for (const std::optional<AppUpdateResult>& slot : m_results) {
        updates += slot->kind() == AppUpdateResult::Case::available;
        known += slot->kind() == AppUpdateResult::Case::available || slot->kind() == AppUpdateResult::Case::upToDate;
    }
    // Undoes the hiding below, which an earlier summary may have left.
    m_summary->show();
    if (updates > 0)
        m_summary->setText(plural(updates, localized("%1 update available"), localized("%1 updates available", "plural")).arg(updates));
    else if (known == n && n == 1)
        m_summary->setText(localized("It’s up to date."));
    else if (known == n)
        m_summary->setText(localized("They’re all up to date."));
    else if (known == 0) {
        m_summary->clear();
        m_summary->hide();
    } else
        m_summary->setText(plural(known, localized("No updates for the %1 app VellFiles could check."),
                                  localized("No updates for the %1 apps VellFiles could check.",
                                            "plural; App Updates: others couldn't be checked"))
                               .arg(known));
}

// The one way out for Done, revealing and reject(). Cancelling first means that results arriving
// after the close are dropped.
void AppUpdatesController::closeSheet()
{
    m_cancel.cancel();
    QDialog::done(QDialog::Rejected);
}

// QDialog calls this for Escape and for the window's close button, so these cancel the checks too.
// closeSheet ends with done() and not reject(), which would lead back here.
void AppUpdatesController::reject()
{
    closeSheet();
}

} // namespace vf
