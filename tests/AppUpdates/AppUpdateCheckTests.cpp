/*
 * Checks what the update check answers for an installed application, from its source through
 * lookUp and check to an AppUpdateResult. Feeds come from a local TLS server whose table of paths
 * a test fills, while the settings accept the suite's one certificate and steer every name to
 * loopback. Tests that need zsyncmake, objcopy or apt are skipped where those are not installed.
 * The Flatpak tests and those for sources that need no question call check directly with a Lookups
 * made by hand, so lookUp does not run there.
 */
#include "AppUpdates/AppUpdateCheck.h"

#include "AptRepository.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/LocalTLSServer.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

namespace vf {

// GoogleTest finds this by argument-dependent lookup when it prints a value. It sits in vf and not
// in the unnamed namespace below, where that lookup would not see it.
inline void PrintTo(const AppUpdateResult& result, std::ostream* out)
{
    *out << "case " << int(result.kind()) << " \"" << result.version().toStdString() << "\" "
         << result.page().toString().toStdString() << " notes \"" << result.notes().toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;
using FeedAddress::Address;

// An HTTPS server on 127.0.0.1 answering paths from a table (404 for the others), with a
// certificate for the names the tests use; it records the paths it was asked for.
class FileServer {
public:
    // Searched anew for each request, so a test can replace or erase an entry between two checks.
    std::map<QByteArray, QByteArray> files;
    std::vector<QByteArray> paths;

    // The handler keeps this, so the object must stay where it was built; the fixture holds it by
    // pointer.
    explicit FileServer(const test::SelfSignedIdentity& identity)
        : m_server(identity, [this](QSslSocket* socket, const QByteArray& head) { answer(socket, head); })
    {
    }

    QByteArray origin(const char* name) const { return m_server.origin(name); }

private:
    void answer(QSslSocket* socket, const QByteArray& head)
    {
        // The request line is split at blanks: "GET /a HTTP/1.1" gives /a. value(1) returns an
        // empty array when there is no second word, where indexing would run past the end.
        const QByteArray path = head.split('\n').front().split(' ').value(1);
        paths.push_back(path);
        const auto found = files.find(path);
        if (found == files.end())
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        else
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(found->second.size()) + "\r\n\r\n"
                          + found->second);
    }

    // Declared last so that it is destroyed first, while files and paths, which its handler uses,
    // still exist.
    test::LocalTLSServer m_server;
};

class AppUpdateChecks : public ::testing::Test {
protected:
    // One certificate serves the whole suite, while SetUp makes a new server with an empty table
    // for each test. A test can only use the names listed here as hosts.
    static void SetUpTestSuite()
    {
        s_identity = new test::SelfSignedIdentity(
            test::SelfSignedIdentity::forNames({"feed.test", "api.github.com", "objects.test"}));
        ASSERT_TRUE(s_identity->failure.empty()) << s_identity->failure;
    }
    static void TearDownTestSuite() { delete s_identity; }

    void SetUp() override { server = std::make_unique<FileServer>(*s_identity); }

    // Every name resolves to a public-looking address that the tests reach on loopback.
    AppUpdateCheck::CheckSettings settings() const
    {
        AppUpdateCheck::CheckSettings made;
        made.fetch.authorities = {s_identity->certificate};
        made.fetch.resolver = [](const QString&) { return std::vector<Address> {Address::ipv4({203, 0, 113, 5})}; };
        made.fetch.reach = [](const Address&) { return Address::ipv4({127, 0, 0, 1}); };
        return made;
    }

    // An AppImage made of /bin/true, whose update information names `information`.
    std::string appImage(const char* name, const QByteArray& information)
    {
        const std::string plain = tree.path(std::string(name) + ".plain");
        const std::string image = tree.path(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/true"), QString::fromStdString(plain)));
        // Zero bytes fill the section up to 1024. information may be 1024 bytes at most: beyond
        // that the difference is negative and turns into a huge length, for which std::string
        // throws.
        tree.file(std::string(name) + ".upd", information.toStdString() + std::string(1024 - information.size(), '\0'));
        const test::ProgramRun added = test::runProgram({"objcopy", "--add-section", ".upd_info=" + tree.path(std::string(name) + ".upd"),
                                                         "--set-section-flags", ".upd_info=noload,readonly", plain, image});
        EXPECT_EQ(added.status, 0) << added.output;
        // The AppImage mark goes in at offset 8, inside the ELF identification bytes, and after
        // objcopy, which writes the image's header anew. Opening with both in and out keeps the
        // rest of the file; out alone would empty it.
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(8);
        file.write("AI\x02", 3);
        return image;
    }

    // The control file zsyncmake writes for the file.
    QByteArray controlFileOf(const std::string& path)
    {
        const std::string control = path + ".zsync";
        // The header that zsyncmake writes carries a SHA-1 of the whole file, so a single changed
        // byte gives a different control file.
        const test::ProgramRun made = test::runProgram({"zsyncmake", "-u", "Demo.AppImage", "-o", control, path});
        EXPECT_EQ(made.status, 0) << made.output;
        return QByteArray::fromStdString(test::contentsOf(control));
    }

    AppUpdateResult checked(const InstalledApp& app, const AppUpdateCheck::CheckSettings& with)
    {
        // lookUp has to finish first, because check takes its answers as an argument. Each of the
        // two gets up to 60 seconds.
        const AppUpdateCheck::Lookups lookups = test::runTask(AppUpdateCheck::lookUp({app}, with), 60s);
        return test::runTask(AppUpdateCheck::check(app, lookups, with), 60s);
    }

    static inline test::SelfSignedIdentity* s_identity = nullptr;
    test::TempTree tree;
    std::unique_ptr<FileServer> server;
};

bool hasTool(const char* path)
{
    return ::access(path, X_OK) == 0;
}

// The control file of the published AppImage against the installed one: the same bytes are up
// to date, one byte changed is an update.
TEST_F(AppUpdateChecks, AnAppImageIsComparedWithItsZsyncControlFile)
{
    if (!hasTool("/usr/bin/zsyncmake") || !hasTool("/usr/bin/objcopy"))
        GTEST_SKIP() << "no zsyncmake or objcopy (scripts/setup installs them)";
    const std::string image = appImage("Demo.AppImage", "zsync|" + server->origin("feed.test") + "/Demo.AppImage.zsync");
    const QByteArray control = controlFileOf(image);
    ASSERT_TRUE(control.startsWith("zsync:"));
    server->files["/Demo.AppImage.zsync"] = control;
    // The source is read back out of the image's section and not set by hand, so this also covers
    // the way from the update information to a feed.
    const InstalledApp app = AppUpdateCheck::readApp(URL::fileURL(image));
    ASSERT_EQ(app.source.kind(), InstalledApp::Source::Case::feed);
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::upToDate());

    // The published file differs from the installed one by a byte.
    const std::string published = tree.path("published.AppImage");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(image), QString::fromStdString(published)));
    {
        // The braces close the stream, and so write the byte out, before zsyncmake reads the file
        // below. The length stays the same, so only the contents can tell the two files apart.
        std::fstream file(published, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200);
        file.write("\x5a", 1);
    }
    server->files["/Demo.AppImage.zsync"] = controlFileOf(published);
    // A control file reached directly gives no version here, so the update is reported with an
    // empty one.
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::available(QString()));

    // Only the header is read, however long the block checksums after it run.
    server->files["/Demo.AppImage.zsync"] = control + QByteArray(AppUpdateCheck::bodyLimit, 'c');
    // The body is now longer than bodyLimit, but the blank line that ends the header comes before
    // the filler, so the answer stays the same.
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::upToDate());
    // No blank line follows these fields, so the header never ends and reading has to give up on
    // size.
    server->files["/Demo.AppImage.zsync"] = "zsync: 0.6.2\nFilename: Demo.AppImage\n" + QByteArray(70'000, 'x');
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::failed(QString::fromUtf8("Its update feed is too large to be one.")));
    server->files.erase("/Demo.AppImage.zsync");
    EXPECT_EQ(checked(app, settings()),
              AppUpdateResult::failed(QStringLiteral("Its update server answered with an error (404).")));
    // This text does end in a blank line but has no control file fields. That must count as a
    // failure and not pass for up to date.
    server->files["/Demo.AppImage.zsync"] = "<html>not a control file</html>\n\n";
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::failed(QString::fromUtf8("Its update feed doesn’t list any versions.")));
}

// GitHub's latest release names its assets; the one the pattern matches gives the control file,
// the release its version and page.
TEST_F(AppUpdateChecks, AGitHubReleaseLeadsToTheControlFileOfTheMatchingAsset)
{
    if (!hasTool("/usr/bin/zsyncmake"))
        GTEST_SKIP() << "no zsyncmake (scripts/setup installs it)";
    const std::string image = tree.file("Demo.AppImage", "installed bytes");
    const std::string published = tree.file("published.AppImage", "published bytes");
    server->files["/download/Demo-2.0-x86_64.AppImage.zsync"] = controlFileOf(published);
    const QByteArray objects = server->origin("objects.test");
    // The asset for the other architecture comes first, and its address leads to a path the table
    // lacks. Picking it would bring a 404 in place of the update.
    server->files["/repos/demo/viewer/releases/latest"]
        = R"({"tag_name": "2.0", "html_url": "https://github.com/demo/viewer/releases/tag/2.0", "assets": [)"
          R"({"name": "Demo-2.0-aarch64.AppImage.zsync", "browser_download_url": ")" + objects + R"(/download/other"},)"
          R"({"name": "Demo-2.0-x86_64.AppImage.zsync", "browser_download_url": ")" + objects
        + R"(/download/Demo-2.0-x86_64.AppImage.zsync"}]})";
    InstalledApp app;
    app.url = URL::fileURL(image);
    // The star covers "2.0-" in the second asset's name, while the aarch64 name does not fit the
    // pattern. The source is set by hand, so the installed file can be any bytes.
    app.source = InstalledApp::Source::feed(
        QUrl::fromEncoded(server->origin("api.github.com") + "/repos/demo/viewer/releases/latest"),
        QStringLiteral("Demo-*x86_64.AppImage.zsync"));
    EXPECT_EQ(checked(app, settings()),
              AppUpdateResult::available(QStringLiteral("2.0"), QUrl(QStringLiteral("https://github.com/demo/viewer/releases/tag/2.0"))));

    // The release is still there, but no asset fits this pattern, and that is a failure, not up to
    // date.
    app.source = InstalledApp::Source::feed(app.source.url(), QStringLiteral("Other-*.zsync"));
    EXPECT_EQ(checked(app, settings()), AppUpdateResult::failed(QString::fromUtf8("Its update feed doesn’t list any versions.")));
}

// The distribution's package lists, read by the real apt-cache: a newer candidate is an update,
// anything else is left to the system's updates.
TEST_F(AppUpdateChecks, APackagedEntryIsComparedWithTheDistributionsCandidate)
{
    if (!hasTool("/usr/bin/apt-get") || !hasTool("/usr/bin/apt-cache"))
        GTEST_SKIP() << "no apt";
    AppUpdateCheck::CheckSettings with = settings();
    // A fatal assertion inside a helper only returns from the helper. This macro makes it end the
    // test too, so the rows do not run on a half-made repository.
    ASSERT_NO_FATAL_FAILURE(test::makeAptRepository(tree, with.packages));
    const struct {
        const char* package;
        AppUpdateResult result;
    } cases[] = {
        {"demo-viewer", AppUpdateResult::available(QStringLiteral("1:1.0-2"))},
        {"same-viewer", AppUpdateResult::withSystem()},
        {"no-such-package", AppUpdateResult::withSystem()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        InstalledApp app;
        app.source = InstalledApp::Source::systemPackage(c.package);
        EXPECT_EQ(checked(app, with), c.result);
    }
}

// A catalogue of the distribution's with notes of demo-viewer's release 1.0, gzip'd by the real tool.
void writeCatalogue(test::TempTree& tree, const std::string& relative)
{
    // The release is listed as 1.0 while apt's candidate is 1:1.0-2, so its notes are found only
    // when epoch and revision are set aside.
    const std::string plain = tree.file(relative, R"(<?xml version="1.0"?><components version="0.14">
        <component type="desktop-application"><id>org.example.DemoViewer</id><pkgname>demo-viewer</pkgname>
        <releases><release version="1.0"><description><p>Faster pictures.</p><ul><li>Zoom</li></ul></description>
        </release></releases></component></components>)");
    // Without -k gzip replaces the plain file, so the catalogue is left only as .gz.
    const test::ProgramRun zipped = test::runProgram({"gzip", "-f", plain});
    ASSERT_EQ(zipped.status, 0) << zipped.output;
}

TEST_F(AppUpdateChecks, ANewerPackageCarriesItsReleaseNotesFromTheCatalogue)
{
    if (!hasTool("/usr/bin/apt-get") || !hasTool("/usr/bin/apt-cache"))
        GTEST_SKIP() << "no apt";
    AppUpdateCheck::CheckSettings with = settings();
    ASSERT_NO_FATAL_FAILURE(test::makeAptRepository(tree, with.packages));
    ASSERT_NO_FATAL_FAILURE(writeCatalogue(tree, "swcatalog/xml/bookworm-main.xml"));
    with.notes.catalogueFolders = {tree.path("swcatalog/xml")};
    const QString notes = QString::fromUtf8("Faster pictures.\n\n• Zoom");
    // The result keeps the full package version, 1:1.0-2, although the notes stand under 1.0. An
    // entry left to the system's updates carries no notes.
    const struct {
        const char* package;
        AppUpdateResult result;
    } cases[] = {
        {"demo-viewer", AppUpdateResult::available(QStringLiteral("1:1.0-2"), {}, notes)},
        {"same-viewer", AppUpdateResult::withSystem()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        InstalledApp app;
        app.source = InstalledApp::Source::systemPackage(c.package);
        EXPECT_EQ(checked(app, with), c.result);
    }
}

TEST_F(AppUpdateChecks, ANewerFlatpakCarriesItsReleaseNotesFromItsRemote)
{
    AppUpdateCheck::Lookups lookups;
    // The third value names the remote whose catalogue is searched for notes. The one written
    // below belongs to flathub, so the entry from "other" finds none.
    lookups.flatpak.listings[QStringLiteral("org.example.DemoViewer")] = {QStringLiteral("1.0"), QStringLiteral("stable"),
                                                                          QStringLiteral("flathub")};
    lookups.flatpak.listings[QStringLiteral("org.example.Elsewhere")] = {QStringLiteral("1.0"), QStringLiteral("stable"),
                                                                         QStringLiteral("other")};
    ASSERT_NO_FATAL_FAILURE(writeCatalogue(tree, "flatpak/appstream/flathub/x86_64/active/appstream.xml"));
    AppUpdateCheck::CheckSettings with = settings();
    with.notes.flatpakInstallations = {tree.path("flatpak")};
    const auto result = [&](const char* id) {
        InstalledApp app;
        app.source = InstalledApp::Source::flatpak(QString::fromLatin1(id));
        return test::runTask(AppUpdateCheck::check(app, lookups, with));
    };
    EXPECT_EQ(result("org.example.DemoViewer"),
              AppUpdateResult::available(QStringLiteral("1.0"), {}, QString::fromUtf8("Faster pictures.\n\n• Zoom")));
    // Missing notes do not turn the update into a failure; it is reported with its version alone.
    EXPECT_EQ(result("org.example.Elsewhere"), AppUpdateResult::available(QStringLiteral("1.0")));
}

TEST_F(AppUpdateChecks, SourcesThatNeedNoQuestionAnswerAtOnce)
{
    // These answers follow from the source alone, so check gets an empty Lookups and the server's
    // table stays empty.
    const struct {
        InstalledApp::Source source;
        AppUpdateResult result;
    } cases[] = {
        {InstalledApp::Source::itself(false), AppUpdateResult::itself(false)},
        {InstalledApp::Source::refusedFeed(),
         AppUpdateResult::failed(QString::fromUtf8("Its update feed isn’t a secure web address, so VellFiles doesn’t read it."))},
        {InstalledApp::Source::unreadable(), AppUpdateResult::failed(QString::fromUtf8("VellFiles can’t read this app’s information."))},
    };
    for (const auto& c : cases) {
        InstalledApp app;
        app.source = c.source;
        EXPECT_EQ(test::runTask(AppUpdateCheck::check(app, {}, settings())), c.result);
    }
}

TEST_F(AppUpdateChecks, AFlatpakApplicationIsAnsweredByTheSharedLookup)
{
    AppUpdateCheck::Lookups lookups;
    lookups.flatpak.listings[QStringLiteral("org.example.App")] = {QStringLiteral("2.0"), QStringLiteral("stable"),
                                                                   QStringLiteral("flathub")};
    // lookups is captured by reference, so the failure set further down is seen by the later
    // calls.
    const auto result = [&](const char* id) {
        InstalledApp app;
        app.source = InstalledApp::Source::flatpak(QString::fromLatin1(id));
        return test::runTask(AppUpdateCheck::check(app, lookups, settings()));
    };
    EXPECT_EQ(result("org.example.App"), AppUpdateResult::available(QStringLiteral("2.0")));
    // An application missing from the listings counts as up to date only as long as no failure is
    // recorded.
    EXPECT_EQ(result("org.example.Quiet"), AppUpdateResult::upToDate());
    // Not listed by an installation that could not be asked: not known to be up to date.
    lookups.flatpak.failure = QString::fromUtf8("Its update server didn’t answer in time.");
    // A listing that did arrive still counts when a failure is recorded beside it.
    EXPECT_EQ(result("org.example.App"), AppUpdateResult::available(QStringLiteral("2.0")));
    EXPECT_EQ(result("org.example.Quiet"), AppUpdateResult::failed(*lookups.flatpak.failure));
}

} // namespace
} // namespace vf
