/*
 * Answers searches sent over the session bus with the quick search's ranked rows.
 * registerService() exports one object per desktop and then takes the bus name; both objects
 * forward to a single DesktopSearch, which cleans the typed text, ranks the rows and remembers
 * them under fresh ids. Metas and activation look those ids up again, so they work only after a
 * search has given the id out and while it is still in m_given. Search answers leave as delayed
 * replies from a coroutine, and the windows an activation opens wait for the next turn of the
 * event loop.
 */
#include "App/DesktopSearch.h"

#include "App/AppDelegate.h"
#include "App/AppQuickSearch.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Palette/PaletteRanker.h"
#include "Platform/Spawn.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QTimer>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcDesktopSearch, "vellfiles.desktopsearch")

void registerTypes()
{
    // A static initialiser, so the registration runs once however many DesktopSearch objects are
    // made.
    static const bool registered = [] {
        qDBusRegisterMetaType<RunnerMatch>();
        qDBusRegisterMetaType<RunnerAction>();
        // A list needs its own registration: knowing the element type does not let QtDBus marshal
        // a QList of it.
        qDBusRegisterMetaType<QList<RunnerMatch>>();
        qDBusRegisterMetaType<QList<RunnerAction>>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    static_cast<void>(registered);
}

QString noSuchResult(const QString& id)
{
    return QStringLiteral("No result “%1”: results are acted on only by the ids of the latest answers.").arg(id);
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const RunnerMatch& match)
{
    // The order of the fields is the wire format, here (sssida{sv}). Changing it, or a field's
    // type, breaks KRunner's reading of the reply and must be matched in operator>>.
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerMatch& match)
{
    // Reads the fields in exactly the order operator<< writes them.
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const RunnerAction& action)
{
    // On the wire this is (sss): id, text, icon name.
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RunnerAction& action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

DesktopSearch::DesktopSearch(AppDelegate& delegate, QDBusConnection connection)
    : m_delegate(&delegate)
    , m_connection(std::move(connection))
    // What a result shows goes to the program's key window when it has one, else a new one.
    , m_actions(AppQuickSearch::actions(delegate, [] { return QApplication::activeWindow(); }))
{
    // QtDBus must know the types before registerService() exports objects whose slots use them.
    // Nothing is put on the bus here.
    registerTypes();
}

DesktopSearch::~DesktopSearch()
{
    // Cancelled first, so a search still waiting for late rows ends without results. close() then
    // runs while the provider objects, which are members, still exist.
    m_cancel.cancel();
    close();
}

// May be called again: once the name is owned it returns at once, and after another outcome it
// tries anew with the providers already made. The objects are exported before the name is
// requested, so a caller who finds the name also finds the objects behind it.
DesktopSearch::Registration DesktopSearch::registerService()
{
    if (m_registered)
        return Registration::owned;
    if (!m_connection.isConnected()) {
        qCInfo(lcDesktopSearch).noquote() << "no session bus, so no desktop search:" << m_connection.lastError().message();
        return Registration::noBus;
    }
    QDBusConnectionInterface* bus = m_connection.interface();
    if (!m_provider)
        m_provider = std::make_unique<ShellSearchProvider>(*this);
    if (!m_runner)
        m_runner = std::make_unique<RunnerSearchProvider>(*this);
    if (!bus || !m_connection.registerObject(QLatin1String(providerPath), m_provider.get(), QDBusConnection::ExportScriptableSlots)
        || !m_connection.registerObject(QLatin1String(runnerPath), m_runner.get(), QDBusConnection::ExportScriptableSlots)) {
        qCWarning(lcDesktopSearch) << "cannot serve the desktop search at" << providerPath << "and" << runnerPath;
        close();
        return Registration::failed;
    }
    // Set before the name is requested, so that close() on the two refusals below takes both
    // objects off the bus again.
    m_objectsRegistered = true;
    // Without queueing, the reply settles at once whether the name is ours; without replacement, a
    // later program cannot take it over while this one runs.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus->registerService(
        QLatin1String(serviceName), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcDesktopSearch).noquote() << "cannot take" << serviceName << ":" << reply.error().message();
        close();
        return Registration::failed;
    }
    // A valid reply only means the bus answered; the name may still belong to someone else, which
    // is an expected case and not logged as a warning.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCInfo(lcDesktopSearch) << serviceName << "is held by another program; the desktop search is left to it";
        close();
        return Registration::taken;
    }
    m_registered = true;
    return Registration::owned;
}

// Each half is guarded by its flag, so a repeated call does nothing. The name goes before the
// objects, so the name is not left pointing at missing paths.
void DesktopSearch::close()
{
    // With the connection lost there is no bus to tell, but the flag below is cleared all the
    // same.
    if (m_registered && m_connection.isConnected()) {
        if (QDBusConnectionInterface* bus = m_connection.interface())
            bus->unregisterService(QLatin1String(serviceName));
    }
    m_registered = false;
    if (m_objectsRegistered) {
        m_connection.unregisterObject(QLatin1String(providerPath));
        m_connection.unregisterObject(QLatin1String(runnerPath));
    }
    m_objectsRegistered = false;
}

// For example, the terms "annual", "" and "re\tport" become "annual  re port", and simplified()
// folds the double space, giving "annual re port".
QString DesktopSearch::query(const QStringList& terms)
{
    QString text;
    for (const QString& term : terms) {
        if (!text.isEmpty())
            text += u' ';
        // Walks UTF-16 units. Surrogate halves have a category of their own and pass, so an emoji
        // survives, while an invisible format character such as U+200E is dropped.
        for (const QChar c : term) {
            // A tab or line break between words is a space; other control characters are dropped.
            if (c == u'\t' || c == u'\n' || c == u'\r')
                text += u' ';
            else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format)
                text += c;
        }
        // Later terms are not looked at once the text is past the limit. The current term was
        // appended whole; the exact cut comes below.
        if (text.size() > queryLimit)
            break;
    }
    text = text.simplified();
    if (text.size() > queryLimit) {
        // A pair lying across units 256 and 257 would leave its first half at the end, so the
        // result is then 255 units long.
        text.truncate(queryLimit);
        // Never half a surrogate pair.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The text is taken by value because the coroutine outlives the caller's statement. The answer is
// empty when the delegate is gone, the text is empty, or the search was cancelled during the wait.
QCoro::Task<std::vector<DesktopSearch::Result>> DesktopSearch::search(QString text)
{
    std::vector<Result> found;
    if (!m_delegate)
        co_return found;
    m_delegate->noteActivity();
    if (text.isEmpty())
        co_return found;
    // The object can be destroyed while the coroutine is suspended below; this pointer tells
    // afterwards whether members may still be touched.
    const QPointer<DesktopSearch> self(this);
    BrowserServices* services = &m_delegate->browserServices();
    // The source list of this moment, ranked with the late rows as the quick search ranks them;
    // no typed-path rows: the desktop's text is never a path to go to.
    std::vector<PaletteItem> source = DockSearchItems::source(*services, m_actions, &ServiceAssembly::shortcuts());
    std::vector<PaletteItem> late = co_await DockSearchItems::lateItems(text, DockSearchItems::Sources::of(*services),
                                                                        services, m_actions, m_cancel.token());
    // The order matters: m_cancel is a member, so it may be read only once self is known to be
    // alive.
    if (!self || m_cancel.token().isCancelled())
        co_return found;
    PaletteRanker ranker;
    ranker.source = std::move(source);
    ranker.rank(text);
    ranker.mergeLate(std::move(late));
    for (const PaletteRanker::Row& row : ranker.results) {
        if (found.size() >= resultLimit)
            break;
        // The ids run r1, r2, r3 and are not reused during this object's life, so an id from an
        // old answer cannot come to mean a newer row. One copy is remembered, the other goes to
        // the caller.
        Result result {QStringLiteral("r%1").arg(++m_next), row.item};
        m_given.push_back(result);
        found.push_back(std::move(result));
    }
    // The oldest ids go first. With 20 rows in an answer, 400 entries cover the last 20 full
    // answers.
    while (m_given.size() > rememberedLimit)
        m_given.pop_front();
    co_return found;
}

// The pointer leads into m_given and holds only until a later search drops that entry. Callers use
// it or copy the row before returning to the event loop.
const PaletteItem* DesktopSearch::item(const QString& id) const
{
    for (const Result& result : m_given) {
        if (result.id == id)
            return &result.item;
    }
    return nullptr;
}

// The title passes unchanged. An empty subtitle is replaced by the kind's label, followed by the
// keys when there are some, and an empty icon name by a general file manager icon.
DesktopSearch::Shown DesktopSearch::shown(const PaletteItem& item)
{
    Shown made {item.title, item.subtitle, item.iconName};
    // A command row says what it is and its keys, as the quick search's row does by its tag.
    if (made.description.isEmpty())
        made.description = item.shortcut && !item.shortcut->isEmpty() ? PaletteItem::label(item.kind) + QStringLiteral(" · ")
                                                                             + *item.shortcut
                                                                       : PaletteItem::label(item.kind);
    if (made.iconName.isEmpty())
        made.iconName = QStringLiteral("system-file-manager");
    return made;
}

// True means only that the id was known: the action itself runs later and its outcome is not
// reported.
bool DesktopSearch::activate(const QString& id)
{
    if (m_delegate)
        m_delegate->noteActivity();
    const PaletteItem* found = item(id);
    if (!found)
        return false;
    // Copied, since another search may drop the remembered entry before the timer fires.
    PaletteItem chosen = *found;
    // After the caller has its answer: the window opens while the desktop closes its search.
    QTimer::singleShot(0, this, [this, chosen = std::move(chosen)] {
        if (chosen.kind == PaletteItem::Kind::match && chosen.url) {
            // A file is shown selected in its folder, never opened at another program's request.
            if (m_actions.reveal)
                m_actions.reveal({*chosen.url});
            // Returns even when there is no reveal action, so a file row never falls through to
            // its own run below.
            return;
        }
        if (chosen.run)
            chosen.run();
    });
    return true;
}

void DesktopSearch::searchInWindow(const QString& text)
{
    // Text that was cleaned down to nothing opens no window.
    if (text.isEmpty())
        return;
    QTimer::singleShot(0, this, [this, text] {
        if (m_actions.searchEverywhere)
            m_actions.searchEverywhere(text);
    });
}

// --- GNOME Shell ---------------------------------------------------------------------------------

ShellSearchProvider::ShellSearchProvider(DesktopSearch& search)
    : m_search(search)
{
}

void ShellSearchProvider::answer(const QStringList& terms, const QDBusMessage& message)
{
    // Must be set before the slot returns; otherwise QtDBus would send the slot's empty list as
    // the answer.
    message.setDelayedReply(true);
    const QPointer<DesktopSearch> search(&m_search);
    QDBusConnection connection = m_search.connection();
    // The lambda captures nothing and gets its state as parameters: those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    spawn([](QPointer<DesktopSearch> search, QDBusConnection connection, QDBusMessage message,
             QString text) -> QCoro::Task<void> {
        std::vector<DesktopSearch::Result> results;
        // If the search object is gone the ids stay empty, and the reply is still sent so the
        // shell is not left waiting.
        if (search)
            results = co_await search->search(std::move(text));
        QStringList ids;
        for (const DesktopSearch::Result& result : results)
            ids << result.id;
        connection.send(message.createReply(QVariant::fromValue(ids)));
    }(search, connection, message, DesktopSearch::query(terms)), "ShellSearchProvider.answer");
}

QStringList ShellSearchProvider::GetInitialResultSet(const QStringList& terms, const QDBusMessage& message)
{
    answer(terms, message);
    return {};
}

QStringList ShellSearchProvider::GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms,
                                                       const QDBusMessage& message)
{
    // The index is asked afresh: a longer text can match what the shorter one's answer left out.
    static_cast<void>(previousResults);
    answer(terms, message);
    return {};
}

// Answers at once from the remembered rows, in the order asked and without a new search.
QList<QVariantMap> ShellSearchProvider::GetResultMetas(const QStringList& identifiers)
{
    QList<QVariantMap> metas;
    for (const QString& id : identifiers) {
        const PaletteItem* item = m_search.item(id);
        // The shell leaves out a result it gets no meta for.
        if (!item)
            continue;
        const DesktopSearch::Shown shown = DesktopSearch::shown(*item);
        // The shell reads gicon as a serialised icon, for which a themed icon's plain name is
        // enough.
        metas.push_back({{QStringLiteral("id"), id},
                         {QStringLiteral("name"), shown.title},
                         {QStringLiteral("description"), shown.description},
                         {QStringLiteral("gicon"), shown.iconName}});
    }
    return metas;
}

void ShellSearchProvider::ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp,
                                         const QDBusMessage& message)
{
    static_cast<void>(terms);
    static_cast<void>(timestamp);
    if (!m_search.activate(identifier)) {
        // Marked as delayed so that QtDBus does not add its own empty reply to the error. On
        // success that automatic reply is the answer.
        message.setDelayedReply(true);
        m_search.connection().send(message.createErrorReply(QDBusError::InvalidArgs, noSuchResult(identifier)));
    }
}

void ShellSearchProvider::LaunchSearch(const QStringList& terms, uint timestamp)
{
    static_cast<void>(timestamp);
    // Cleaned by the same query() as the searches, so the window looks for the text the shell's
    // results were matched against.
    m_search.searchInWindow(DesktopSearch::query(terms));
}

// --- KRunner -------------------------------------------------------------------------------------

RunnerSearchProvider::RunnerSearchProvider(DesktopSearch& search)
    : m_search(search)
{
}

QList<RunnerAction> RunnerSearchProvider::Actions()
{
    return {};
}

QList<RunnerMatch> RunnerSearchProvider::Match(const QString& query, const QDBusMessage& message)
{
    // The same delayed reply as ShellSearchProvider::answer(): the empty list returned at the end
    // is not sent.
    message.setDelayedReply(true);
    const QPointer<DesktopSearch> search(&m_search);
    spawn([](QPointer<DesktopSearch> search, QDBusConnection connection, QDBusMessage message,
             QString text) -> QCoro::Task<void> {
        std::vector<DesktopSearch::Result> results;
        // Copied rather than moved, because the text is compared with the titles below.
        if (search)
            results = co_await search->search(text);
        QList<RunnerMatch> matches;
        // KRunner orders by relevance: the ranking's order, from 1 down.
        const double step = results.empty() ? 0 : 1.0 / double(results.size() + 1);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const DesktopSearch::Shown shown = DesktopSearch::shown(results[i].item);
            RunnerMatch match;
            match.id = results[i].id;
            match.text = shown.title;
            match.iconName = shown.iconName;
            // The cleaned text is compared, not the raw query: "report.pdf" makes the title
            // "Report.pdf" an exact match, while "report" leaves it a possible one.
            match.type = shown.title.compare(text, Qt::CaseInsensitive) == 0 ? RunnerSearchProvider::exactMatch
                                                                              : RunnerSearchProvider::possibleMatch;
            // Three results give a step of 0.25 and relevances 1, 0.75 and 0.5. Dividing by one
            // more than the count keeps the last one above zero.
            match.relevance = 1.0 - double(i) * step;
            match.properties.insert(QStringLiteral("subtext"), shown.description);
            matches.push_back(std::move(match));
        }
        connection.send(message.createReply(QVariant::fromValue(matches)));
    }(search, m_search.connection(), message, DesktopSearch::query({query})), "RunnerSearchProvider.Match");
    return {};
}

void RunnerSearchProvider::Run(const QString& matchId, const QString& actionId, const QDBusMessage& message)
{
    // No actions are offered: any action id acts as the match itself.
    static_cast<void>(actionId);
    // An unknown or forgotten id is answered with an error, as in ActivateResult().
    if (!m_search.activate(matchId)) {
        message.setDelayedReply(true);
        m_search.connection().send(message.createErrorReply(QDBusError::InvalidArgs, noSuchResult(matchId)));
    }
}

} // namespace vf
