/*
 * Finds out for one application whether a newer version exists and packs the answer into an
 * AppUpdateResult. lookUp comes first: it takes the whole list of applications and gathers what
 * can be asked once for all, the Flatpak listings and the Debian package policies. check then
 * takes one application with those Lookups and branches on the kind of its source. A feed is
 * fetched and its SHA-1 compared with the local file's; a package or a Flatpak is answered from
 * the Lookups and then goes through withNotes; the other kinds are answered at once. Hashing,
 * package policies and the search for notes run on an own thread.
 */
#include "AppUpdates/AppUpdateCheck.h"

#include "AppUpdates/Versions.h"

#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace vf::AppUpdateCheck {

namespace {

QString localized(const char* text, const char* comment)
{
    return QCoreApplication::translate("AppUpdateCheck", text, comment);
}

QString unreadableSentence()
{
    return localized("VellFiles can’t read this app’s information.",
                     "Checking an app for updates: its desktop entry or AppImage is missing or unreadable");
}

QString noVersionsSentence()
{
    return localized("Its update feed doesn’t list any versions.",
                     "Checking an app for updates: the feed was empty or unreadable");
}

// Strict enough for the asset names of a release: "*" stands for any run of characters.
bool matchesPattern(const QString& name, const QString& pattern)
{
    // Splitting at the stars and escaping each part keeps dots literal: "App-*.zsync" becomes
    // "App-" and ".zsync" with ".*" between them. The anchors make the whole name count, so
    // "App-1.zsync.sig" does not match. A pattern without a star is a single part and must equal
    // the name.
    const QStringList parts = pattern.split(QLatin1Char('*'));
    QStringList escaped;
    for (const QString& part : parts)
        escaped.push_back(QRegularExpression::escape(part));
    const QRegularExpression expression(QRegularExpression::anchoredPattern(escaped.join(QStringLiteral(".*"))));
    return expression.match(name).hasMatch();
}

struct ReleaseAsset {
    // Has passed FeedAddress::isAllowed by the time an asset is returned.
    QUrl control;
    // Empty when the release names no page or one that isn't allowed.
    QUrl page;
    // Empty when the tag gives no version; the update is then reported without a number.
    QString version;
};

// The control file of the latest release's asset the pattern names, from GitHub's answer.
std::optional<ReleaseAsset> releaseAsset(const QByteArray& answer, const QString& pattern)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject release = document.object();
    // The first asset that matches decides, so with a loose pattern the order in the answer
    // matters. A missing "assets", or one that is not an array, reads as an empty array and ends
    // in none.
    for (const QJsonValue asset : release.value(QLatin1String("assets")).toArray()) {
        const QString name = asset.toObject().value(QLatin1String("name")).toString();
        if (name.isEmpty() || !matchesPattern(name, pattern))
            continue;
        const QUrl control = QUrl(asset.toObject().value(QLatin1String("browser_download_url")).toString(), QUrl::StrictMode);
        // A matching asset with a refused address ends the search; later matches are not tried in
        // its place.
        if (!control.isValid() || !FeedAddress::isAllowed(control))
            return std::nullopt;
        ReleaseAsset found {control, {}, Versions::clean(release.value(QLatin1String("tag_name")).toString()).value_or(QString())};
        // The page is a convenience, unlike the control file: a bad one is left out and the asset
        // still counts.
        const QUrl page(release.value(QLatin1String("html_url")).toString(), QUrl::StrictMode);
        if (page.isValid() && FeedAddress::isAllowed(page))
            found.page = page;
        return found;
    }
    return std::nullopt;
}

// The header of a control file ends at its first empty line.
bool headerEnds(const QByteArray& body)
{
    // Serves as the fetch's `enough`: it is asked again on the whole body so far as data arrives,
    // so the download ends once the empty line is in. Both line endings count, since servers send
    // either.
    return body.contains("\n\n") || body.contains("\r\n\r\n");
}

// The SHA-1 a zsync control file's header gives of the whole file, in lowercase hex.
std::optional<QByteArray> controlSHA1(const QByteArray& text)
{
    // Turns away anything that isn't a control file, such as a web page sent in its place.
    if (!text.startsWith("zsync:"))
        return std::nullopt;
    for (QByteArray line : text.split('\n')) {
        // Trimming also drops the "\r" of a CRLF line, without which the empty line that ends the
        // header would not look empty. Block data follows that line and must not be searched for a
        // sum.
        line = line.trimmed();
        if (line.isEmpty())
            break;
        if (!line.startsWith("SHA-1:"))
            continue;
        // 6 is the length of "SHA-1:". Lowercase matters because checkFeed compares this byte for
        // byte with the output of toHex, which is lowercase.
        const QByteArray value = line.mid(6).trimmed().toLower();
        const bool hex = std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        // A SHA-1 is 20 bytes, so 40 hex digits. The first "SHA-1:" line decides: a malformed one
        // gives none, and no later line is tried.
        if (value.size() == 40 && hex)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

// The file's SHA-1 in lowercase hex; none when it cannot be read or the token is cancelled. Blocking.
std::optional<QByteArray> sha1Of(const std::string& path, const CancelToken& token)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // Frees the context on every return. Allocation can fail and leave it null, so the next line
    // tests it before use.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    bool good = context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) == 1;
    // One mebibyte per read keeps memory flat for large files, and the token is asked before each
    // read, so a cancelled hash stops after at most one more chunk.
    std::vector<unsigned char> buffer(1 << 20);
    while (good) {
        if (token.isCancelled()) {
            good = false;
            break;
        }
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; it is tried again rather than taken
        // for a failure.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a success, a negative count is an error; both leave the
        // loop, and `good` tells them apart.
        if (got <= 0) {
            good = got == 0;
            break;
        }
        good = EVP_DigestUpdate(context.get(), buffer.data(), std::size_t(got)) == 1;
    }
    ::close(descriptor);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // `good` is tested first, so a null context never reaches EVP_DigestFinal_ex.
    if (!good || EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}

// Everything is taken by value because the coroutine outlives the call that starts it. With a
// pattern, `address` is a release list and two fetches are needed: the list, then the control file
// it names. Without one, `address` is the control file itself, and version and page stay empty.
QCoro::Task<AppUpdateResult> checkFeed(std::string path, QUrl address, QString pattern, FetchSettings settings)
{
    try {
        QUrl control = address;
        QUrl page;
        QString version;
        if (!pattern.isEmpty()) {
            const QByteArray answer = co_await fetch(address, settings);
            const std::optional<ReleaseAsset> asset = releaseAsset(answer, pattern);
            if (!asset)
                co_return AppUpdateResult::failed(noVersionsSentence());
            control = asset->control;
            page = asset->page;
            version = asset->version;
        }
        // A copy, so the smaller limit and the early stop hold for the control file alone; the
        // release list above needs its whole body to parse as JSON.
        FetchSettings header = settings;
        header.limit = controlHeaderLimit;
        header.enough = headerEnds;
        const QByteArray text = co_await fetch(control, header);
        const std::optional<QByteArray> expected = controlSHA1(text);
        if (!expected)
            co_return AppUpdateResult::failed(noVersionsSentence());
        auto work = [path, token = settings.token] { return sha1Of(path, token); };
        const std::optional<QByteArray> actual = co_await OwnThread::run(std::move(work));
        if (!actual)
            co_return AppUpdateResult::failed(unreadableSentence());
        // Only equality is asked. Any other sum counts as an update, and no version numbers are
        // compared.
        if (*actual == *expected)
            co_return AppUpdateResult::upToDate();
        co_return AppUpdateResult::available(version, page);
    } catch (...) {
        // fetch reports by throwing, so its errors end here and become a failed result with the
        // sentence that failure picks.
        co_return AppUpdateResult::failed(failure(std::current_exception()));
    }
}

// The distribution's candidate against what is installed. Its lists may be older than the
// archive, so without a newer candidate it says how the application is updated, not that it is
// up to date.
AppUpdateResult checkPackage(const InstalledApp& app, const Lookups& lookups)
{
    // lookUp leaves this unset when no application came from a package.
    if (!lookups.packages)
        return AppUpdateResult::withSystem();
    const std::string& package = app.source.package();
    auto found = lookups.packages->find(package);
    // A name may carry its architecture: "libfoo:i386" is looked up whole first, then as "libfoo".
    // Without a colon find gives npos, and substr returns the same name again.
    if (found == lookups.packages->end())
        found = lookups.packages->find(package.substr(0, package.find(':')));
    if (found == lookups.packages->end() || !found->second.candidate)
        return AppUpdateResult::withSystem();
    // The policy's own installed version goes first; the one read with the application stands in
    // when the policy has none.
    const std::optional<std::string> installed = found->second.installed
        ? found->second.installed
        : (app.version ? std::optional<std::string>(app.version->toStdString()) : std::nullopt);
    const std::string& candidate = *found->second.candidate;
    // Versions that can't be compared count as equal, so they never announce an update.
    if (!installed || DebianPackages::compareVersions(candidate, *installed).value_or(0) <= 0)
        return AppUpdateResult::withSystem();
    return AppUpdateResult::available(Versions::clean(QString::fromStdString(candidate)).value_or(QString()));
}

// The release notes of the newer version, read on an own thread.
QCoro::Task<AppUpdateResult> withNotes(AppUpdateResult result, InstalledApp app, Lookups lookups, AppStreamNotes::Settings settings)
{
    // Notes are an addition only: every way out below that lacks them returns the result as it
    // came.
    if (result.kind() != AppUpdateResult::Case::available)
        co_return result;
    AppStreamNotes::Wanted wanted;
    wanted.version = result.version();
    // Stays unset for a system package; set, it is the origin the Flatpak listing names.
    std::optional<QString> remote;
    if (app.source.kind() == InstalledApp::Source::Case::flatpak) {
        wanted.ids.push_back(app.source.flatpakID());
        const auto listed = lookups.flatpak.listings.find(app.source.flatpakID());
        if (listed == lookups.flatpak.listings.end() || listed->second.origin.isEmpty())
            co_return result;
        remote = listed->second.origin;
    } else {
        wanted.package = QString::fromStdString(app.source.package());
        // An entry's id is searched for along with the package name.
        if (app.bundleID)
            wanted.ids.push_back(*app.bundleID);
        if (settings.catalogueFolders.empty())
            co_return result;
    }
    auto work = [wanted = std::move(wanted), remote = std::move(remote), settings = std::move(settings)] {
        return AppStreamNotes::find(wanted, remote, settings);
    };
    const std::optional<QString> notes = co_await OwnThread::run(std::move(work));
    if (!notes)
        co_return result;
    co_return AppUpdateResult::available(result.version(), result.page(), *notes);
}

AppUpdateResult checkFlatpak(const InstalledApp& app, const Lookups& lookups)
{
    // A listing counts even when the lookup also reports a failure. Without a listing, the failure
    // must be asked about before "up to date" may be said, or a failed lookup would pass for good
    // news.
    const auto listed = lookups.flatpak.listings.find(app.source.flatpakID());
    if (listed != lookups.flatpak.listings.end())
        return AppUpdateResult::available(listed->second.version);
    if (lookups.flatpak.failure)
        return AppUpdateResult::failed(*lookups.flatpak.failure);
    return AppUpdateResult::upToDate();
}

} // namespace

QCoro::Task<Lookups> lookUp(std::vector<InstalledApp> apps, CheckSettings settings)
{
    Lookups lookups;
    std::vector<std::string> packages;
    // Has to run before `apps` is moved into the Flatpak lookup below. Two entries of one package
    // add its name once.
    for (const InstalledApp& app : apps)
        if (app.source.kind() == InstalledApp::Source::Case::systemPackage
            && std::find(packages.begin(), packages.end(), app.source.package()) == packages.end())
            packages.push_back(app.source.package());
    lookups.flatpak = co_await FlatpakLookup::lookUp(std::move(apps), settings.flatpak);
    if (!packages.empty()) {
        auto work = [packages = std::move(packages), options = settings.packages] {
            return DebianPackages::policies(packages, options);
        };
        lookups.packages = co_await OwnThread::run(std::move(work));
    }
    co_return lookups;
}

QCoro::Task<AppUpdateResult> check(InstalledApp app, Lookups lookups, CheckSettings settings)
{
    using Case = InstalledApp::Source::Case;
    switch (app.source.kind()) {
    case Case::itself: co_return AppUpdateResult::itself(app.source.hasUpdater());
    case Case::refusedFeed:
        co_return AppUpdateResult::failed(localized("Its update feed isn’t a secure web address, so VellFiles doesn’t read it.",
                                                    "Checking an app for updates: why it wasn't checked"));
    case Case::unreadable: co_return AppUpdateResult::failed(unreadableSentence());
    case Case::systemPackage: {
        // The result is worked out in its own statement because the next one moves `app` and
        // `lookups` away, and the order in which arguments are evaluated isn't fixed.
        AppUpdateResult result = checkPackage(app, lookups);
        co_return co_await withNotes(std::move(result), std::move(app), std::move(lookups), std::move(settings.notes));
    }
    case Case::flatpak: {
        AppUpdateResult result = checkFlatpak(app, lookups);
        co_return co_await withNotes(std::move(result), std::move(app), std::move(lookups), std::move(settings.notes));
    }
    // Leaves the switch for the fetch below, the only kind that uses settings.fetch.
    case Case::feed: break;
    }
    co_return co_await checkFeed(app.url.path(), app.source.url(), app.source.assetPattern(), std::move(settings.fetch));
}

} // namespace vf::AppUpdateCheck
