/*
 * Turns URLs into InstalledApp values: an application's name, its id, its version where a package
 * gives one, and where its updates come from. read does this on an own thread in two passes. First
 * readApp looks at each file alone and gives it a source; then fillPackages asks the package
 * system once about all desktop entries still marked Source::itself(false) and turns those with an
 * owner into system packages. isApplication stands apart and tells whether a URL is an application
 * at all, from no more than the head of a desktop entry.
 */
#include "AppUpdates/AppImageFile.h"
#include "AppUpdates/AppUpdateCheck.h"
#include "AppUpdates/FeedAddress.h"
#include "AppUpdates/Versions.h"

#include "Platform/DesktopEntry.h"
#include "Platform/SmallFile.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Support/TextFile.h"

#include <QRegularExpression>

#include <algorithm>

#include <sys/stat.h>

namespace vf::AppUpdateCheck {

namespace {

// Larger than any real entry; a longer one is refused rather than read in part.
constexpr std::int64_t kLargestEntry = 1'048'576;
// Where an entry's group and type stand in any real file: what the pane reads to tell one.
constexpr std::int64_t kEntryHead = 65'536;
constexpr char kOwnDesktopID[] = "vellfiles.desktop";

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The text must be longer than the suffix, so ".desktop" alone doesn't count. Testing the size
    // first also keeps the subtraction from wrapping around.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isRegularFile(const std::string& path)
{
    // stat follows links, so a link to a regular file counts and a dangling one does not.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The id the desktop knows the entry by: its path below an "applications" folder, "/" as "-".
QString desktopID(const std::string& path)
{
    static constexpr std::string_view folder = "/applications/";
    // The last such folder counts: "/usr/share/applications/kde/foo.desktop" gives
    // "kde-foo.desktop". Outside of one, the file's name alone is the id.
    const std::size_t at = path.rfind(folder);
    std::string id = at == std::string::npos ? path.substr(path.rfind('/') + 1) : path.substr(at + folder.size());
    std::replace(id.begin(), id.end(), '/', '-');
    return displayString(id);
}

// Flatpak's own rule for application ids: dot-separated words that never start with a digit
// or a dash (an id that did could pass for an option later).
bool isFlatpakID(const QString& id)
{
    // At least one dot is required: "org.example.App" passes, "App" and "org.7zip" do not. "\z"
    // also refuses a newline at the end, which "$" would let through.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+\\z"));
    return id.size() <= 255 && pattern.match(id).hasMatch();
}

bool isPrintableASCII(const QByteArray& text)
{
    // The space is left out too, so the range is 0x21 to 0x7E. Where char is signed, bytes from
    // 0x80 up are negative and fail the first comparison; where it isn't, they fail the second.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// GitHub owner and repository names; "." and ".." would walk the API's path.
bool isGitHubName(const QByteArray& name)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_.-]+\\z"));
    // Latin-1 turns each byte into one character, so bytes outside ASCII stay visible to the
    // pattern and fail it.
    return name != "." && name != ".." && pattern.match(QString::fromLatin1(name)).hasMatch();
}

// The two forms of AppImage update information the check follows; other transports it cannot.
InstalledApp::Source sourceOfUpdateInformation(const QByteArray& information)
{
    const QByteArray text = information.trimmed();
    // split gives at least one field even for empty text, so front() has something to return.
    const QList<QByteArray> fields = text.split('|');
    if (fields.front() == "zsync") {
        // Exactly the transport and one address. A malformed form of a known transport is a
        // refused feed, which check reports as a failure.
        if (fields.size() != 2 || !isPrintableASCII(fields[1]))
            return InstalledApp::Source::refusedFeed();
        const QUrl url = QUrl::fromEncoded(fields[1], QUrl::StrictMode);
        if (!url.isValid() || !FeedAddress::isAllowed(url))
            return InstalledApp::Source::refusedFeed();
        return InstalledApp::Source::feed(url);
    }
    if (fields.front() == "gh-releases-zsync") {
        // Five fields, as in "gh-releases-zsync|owner|repo|latest|App-*.zsync". A tag other than
        // "latest" is refused, because the address built below asks for the latest release.
        if (fields.size() != 5 || !isGitHubName(fields[1]) || !isGitHubName(fields[2]) || fields[3] != "latest"
            || !isPrintableASCII(fields[4]))
            return InstalledApp::Source::refusedFeed();
        const QUrl url(QStringLiteral("https://api.github.com/repos/%1/%2/releases/latest")
                           .arg(QString::fromLatin1(fields[1]), QString::fromLatin1(fields[2])));
        if (!url.isValid() || !FeedAddress::isAllowed(url))
            return InstalledApp::Source::refusedFeed();
        // The pattern travels with the address and is what tells checkFeed that it will get a
        // release list and not a control file.
        return InstalledApp::Source::feed(url, QString::fromLatin1(fields[4]));
    }
    // An unknown transport, or empty text, is treated like an AppImage without update information,
    // not as an error.
    return InstalledApp::Source::itself(false);
}

// The program the entry starts is this process's own file.
bool startsThisProgram(const DesktopEntry& entry)
{
    // The first word of the command line is the program; a line that can't be split, or an empty
    // one, starts nothing.
    const std::optional<std::vector<DesktopEntry::Word>> words = DesktopEntry::splitExec(entry.exec);
    if (!words || words->empty())
        return false;
    const std::optional<std::string> program = ApplicationLaunch::resolve(bytesOf(words->front().text));
    // /proc/self/exe is the kernel's link to the running executable, so both sides go through
    // RealPath::of before they are compared.
    return program && RealPath::of(*program) == RealPath::of("/proc/self/exe");
}

InstalledApp readDesktopEntry(const URL& url)
{
    InstalledApp app;
    app.url = url;
    const std::string path = url.path();
    const std::string file = url.lastPathComponent();
    // Set before anything is read, so an entry that turns out unreadable still has a name:
    // "foo.desktop" becomes "foo". The caller has checked the suffix, which the subtraction relies
    // on.
    app.name = displayString(file.substr(0, file.size() - std::string_view(".desktop").size()));
    TextFile::Prefix prefix;
    try {
        prefix = TextFile::readPrefix(url, kLargestEntry);
    } catch (const Error&) {
        // This and the next two early returns leave the source at the default of a new
        // InstalledApp, so fillPackages sees what that default is, not a value chosen here.
        return app;
    }
    if (prefix.isTruncated)
        return app;
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(prefix.bytes, DesktopEntry::currentLocale());
    if (!entry)
        return app;
    if (!entry->name.isEmpty())
        app.name = entry->name;
    // The id is compared first; the command line is looked at only when the id differs.
    app.isThisVellFiles = desktopID(path) == QLatin1String(kOwnDesktopID) || startsThisProgram(*entry);
    if (isFlatpakID(entry->flatpak)) {
        app.bundleID = entry->flatpak;
        app.source = InstalledApp::Source::flatpak(entry->flatpak);
    } else {
        app.bundleID = desktopID(path);
        // Provisional: fillPackages replaces it when a package owns the entry. An entry with a
        // malformed Flatpak id ends up here as well.
        app.source = InstalledApp::Source::itself(false);
    }
    return app;
}

InstalledApp readAppImage(const URL& url, AppImageFile::Type type)
{
    InstalledApp app;
    app.url = url;
    QString name = displayString(url.lastPathComponent());
    // ".AppImage" has nine characters; a file called just that keeps its name instead of ending up
    // with none.
    if (name.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive) && name.size() > 9)
        name.chop(9);
    app.name = name;
    // The AppImage runtime sets APPIMAGE to the path of the image it started; it is empty when
    // this process doesn't run from one.
    const QByteArray running = qgetenv("APPIMAGE");
    app.isThisVellFiles = !running.isEmpty() && RealPath::of(running.toStdString()) == RealPath::of(url.path());
    if (type == AppImageFile::Type::type1) {
        app.source = InstalledApp::Source::itself(false);
        return app;
    }
    // Absent and unreadable are kept apart: without a section the application sees to its own
    // updates, while a section that can't be read makes check report a failure.
    const AppImageFile::UpdateSection section = AppImageFile::updateSection(url.path());
    switch (section.state) {
    case AppImageFile::UpdateSection::State::absent: app.source = InstalledApp::Source::itself(false); break;
    case AppImageFile::UpdateSection::State::unreadable: app.source = InstalledApp::Source::unreadable(); break;
    case AppImageFile::UpdateSection::State::present: app.source = sourceOfUpdateInformation(section.text); break;
    }
    return app;
}

// Entries the distribution installed are updated with its packages: one question for all of
// them, and one for their versions.
void fillPackages(std::vector<InstalledApp>& apps, const DebianPackages::Settings& settings)
{
    std::vector<std::string> paths;
    // Flatpak entries have another source and are passed over. The suffix keeps out AppImages,
    // which can have the same source value.
    for (const InstalledApp& app : apps)
        if (app.source == InstalledApp::Source::itself(false) && endsWith(app.url.path(), ".desktop"))
            paths.push_back(app.url.path());
    if (paths.empty())
        return;
    const std::map<std::string, std::string> owners = DebianPackages::owners(paths, settings);
    std::vector<std::string> packages;
    // One package can own several entries; its version is asked for once.
    for (const auto& [path, package] : owners)
        if (std::find(packages.begin(), packages.end(), package) == packages.end())
            packages.push_back(package);
    const std::map<std::string, std::string> versions = DebianPackages::installedVersions(packages, settings);
    for (InstalledApp& app : apps) {
        const auto owner = owners.find(app.url.path());
        if (owner == owners.end() || !(app.source == InstalledApp::Source::itself(false)))
            continue;
        app.source = InstalledApp::Source::systemPackage(owner->second);
        // A package without a known version is still the entry's source; only the version stays
        // unset.
        if (const auto version = versions.find(owner->second); version != versions.end())
            app.version = Versions::clean(QString::fromUtf8(version->second));
    }
}

} // namespace

bool isApplication(const URL& url)
{
    if (!url.isFileURL())
        return false;
    const std::string path = url.path();
    // Rules out folders, pipes and devices before a reader is given the path.
    if (!isRegularFile(path))
        return false;
    if (endsWith(path, ".desktop")) {
        // Links are followed here as in the stat above, so both look at the same target. An entry
        // that can't be read is no application.
        const std::expected<SmallFile::Prefix, SmallFile::Failure> text
            = SmallFile::prefix(path, kEntryHead, SmallFile::Links::follow);
        return text && DesktopEntry::declaresApplication(text->bytes);
    }
    return AppImageFile::typeOf(path) != AppImageFile::Type::none;
}

InstalledApp readApp(const URL& url)
{
    const std::string path = url.path();
    if (url.isFileURL() && endsWith(path, ".desktop"))
        return readDesktopEntry(url);
    const AppImageFile::Type type = url.isFileURL() ? AppImageFile::typeOf(path) : AppImageFile::Type::none;
    if (type != AppImageFile::Type::none)
        return readAppImage(url, type);
    // Anything else, including a URL that isn't a file, gets just its address and a name, so read
    // still returns one value per URL, in order.
    InstalledApp app;
    app.url = url;
    app.name = url.displayName();
    return app;
}

QCoro::Task<std::vector<InstalledApp>> read(std::vector<URL> urls, DebianPackages::Settings packages)
{
    auto work = [urls = std::move(urls), packages = std::move(packages)] {
        std::vector<InstalledApp> apps;
        apps.reserve(urls.size());
        for (const URL& url : urls)
            apps.push_back(readApp(url));
        // Must come after the whole loop: it picks its entries by the sources readApp has set.
        fillPackages(apps, packages);
        return apps;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::AppUpdateCheck
