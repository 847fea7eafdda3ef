/*
 * Asks the flatpak tool which installed applications have updates and keeps the answers for the
 * ids wanted. The task gathers the distinct ids and hands them to the blocking lookUp on an own
 * thread; that one finds the program and calls ask for the user's and then the system's
 * installation. ask runs the tool and gives its output to parse. Listings and a failure can come
 * back together, when one installation answered and the other did not.
 */
#include "AppUpdates/FlatpakLookup.h"

#include "AppUpdates/AppUpdateCheck.h"
#include "AppUpdates/Versions.h"

#include "ArchiveClient/ProcessRunner.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vf::FlatpakLookup {

namespace {

Q_LOGGING_CATEGORY(lcFlatpak, "vellfiles.updates")

// Far above what the updates of every installed application print.
constexpr std::size_t kLongestAnswer = 4 * 1024 * 1024;

// Wraps the code in an exception without throwing it, so the wording comes from the same function
// as that of a failed download.
QString sentenceFor(QNetworkReply::NetworkError code)
{
    return AppUpdateCheck::failure(std::make_exception_ptr(AppUpdateCheck::NetworkError(code)));
}

// The environment flatpak finds the user's installation by, besides the fixed two.
std::vector<std::string> environment(const Settings& settings)
{
    std::vector<std::string> entries {"LC_ALL=C", "PATH=" + settings.searchPath};
    // A variable that is unset or empty is left out rather than passed on empty.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR"})
        if (const char* value = std::getenv(name); value && *value)
            entries.push_back(std::string(name) + '=' + value);
    return entries;
}

// One installation's listings, or the sentence of its failure.
std::optional<std::map<QString, Listing>> ask(const std::string& program, const char* installation,
                                              const Settings& settings, std::optional<QString>& failure)
{
    ProcessRunner::Collecting limits;
    limits.timeout = settings.timeout;
    try {
        // parse relies on the number and order of these columns; change both together.
        const ProcessRunner::Collected done = ProcessRunner::runCollecting(
            program,
            {installation, "remote-ls", "--updates", "--app", "--columns=application,version,branch,origin"},
            environment(settings), limits);
        if (done.timedOut) {
            qCWarning(lcFlatpak) << "flatpak" << installation << "did not answer in time";
            failure = sentenceFor(QNetworkReply::TimeoutError);
            return std::nullopt;
        }
        // Empty output with status 0 is a valid answer, an empty map meaning no updates. None is
        // kept for failure, including output parse cannot read.
        if (done.status == 0 && !done.output.exceeded && !done.output.readError
            && done.output.bytes.size() <= kLongestAnswer)
            if (std::optional<std::map<QString, Listing>> read = parse(done.output.bytes))
                return read;
        qCWarning(lcFlatpak) << "flatpak" << installation << "failed:" << done.status
                             << QString::fromStdString(done.error.bytes.substr(0, 400));
    } catch (const Error& error) {
        qCWarning(lcFlatpak) << "flatpak could not run:" << error.message();
    }
    // Reached after a bad status, an incomplete or unreadable answer, or an exception; a time-out
    // has already returned with its own sentence.
    failure = sentenceFor(QNetworkReply::UnknownNetworkError);
    return std::nullopt;
}

} // namespace

// One malformed line makes the whole answer none, so a changed format is not taken for a short
// list. If an id appears twice, the later line replaces the earlier.
std::optional<std::map<QString, Listing>> parse(const std::string& output)
{
    std::map<QString, Listing> listings;
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const QString line = QString::fromUtf8(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.trimmed().isEmpty())
            continue;
        // Empty columns are kept by split, so a line with no version still has four and is listed
        // with an empty version.
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() != 4 || columns[0].trimmed().isEmpty())
            return std::nullopt;
        listings[columns[0].trimmed()]
            = {Versions::clean(columns[1]).value_or(QString()), columns[2].trimmed(), columns[3].trimmed()};
    }
    return listings;
}

Answers lookUp(const std::vector<QString>& ids, const Settings& settings)
{
    Answers answers;
    if (ids.empty())
        return answers;
    const std::optional<std::string> program = ApplicationLaunch::resolve("flatpak", settings.searchPath);
    if (!program) {
        qCWarning(lcFlatpak) << "No flatpak on" << QString::fromStdString(settings.searchPath);
        answers.failure = sentenceFor(QNetworkReply::UnknownNetworkError);
        return answers;
    }
    // An application lives in one of the two; a failed one leaves its applications unknown.
    for (const char* installation : {"--user", "--system"}) {
        std::optional<QString> failure;
        // emplace keeps an existing entry, so an id listed by both installations keeps the user's
        // listing, which is asked first. Likewise the first failure is the one reported.
        if (const std::optional<std::map<QString, Listing>> listed = ask(*program, installation, settings, failure)) {
            for (const auto& [id, listing] : *listed)
                if (std::find(ids.begin(), ids.end(), id) != ids.end())
                    answers.listings.emplace(id, listing);
        } else if (!answers.failure) {
            answers.failure = failure;
        }
    }
    return answers;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended.
// Applications from other sources are ignored, and with no Flatpak among them no thread is
// started.
QCoro::Task<Answers> lookUp(std::vector<InstalledApp> apps, Settings settings)
{
    std::vector<QString> ids;
    for (const InstalledApp& app : apps)
        if (app.source.kind() == InstalledApp::Source::Case::flatpak
            && std::find(ids.begin(), ids.end(), app.source.flatpakID()) == ids.end())
            ids.push_back(app.source.flatpakID());
    if (ids.empty())
        co_return Answers {};
    // The closure owns its ids and settings, since it runs on another thread. A list of ids
    // selects the blocking overload, not this one.
    auto work = [ids = std::move(ids), settings = std::move(settings)] { return lookUp(ids, settings); };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::FlatpakLookup
