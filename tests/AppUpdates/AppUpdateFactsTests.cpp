/*
 * Lays out desktop entries and marked copies of a real program in a temporary tree, then checks
 * what the update code makes of them. Most tests go through AppUpdateCheck::read, whose
 * InstalledApp results are compared row by row with a table in the order of the URLs passed in.
 * The last test goes lower: it patches bytes in the section table of one good image and asks
 * AppImageFile::updateSection about the copies. Environment variables are pinned inside the tests
 * whose results depend on them. The images need /bin/true and, for a section, objcopy on the
 * machine.
 */
#include "AppUpdates/AppImageFile.h"
#include "AppUpdates/AppUpdateCheck.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vf {
namespace {

using Source = InstalledApp::Source;

// Has an untranslated name and a German one, so the name that comes back tells which locale was
// applied. It also serves as the valid head of the files padded up to the size limit.
const char kEntry[] = "[Desktop Entry]\nType=Application\nName=Demo Viewer\nName[de]=Demo-Betrachter\nExec=demo-viewer %F\n";

// A copy of a real program made into an AppImage the way appimagetool marks one: the magic at
// byte 8 and, given update information, a `.upd_info` section of 1 KiB padded with NULs.
std::string appImage(test::TempTree& tree, const std::string& name, const std::optional<std::string>& information,
                     char type = 2)
{
    const std::string plain = tree.path(name + ".plain");
    const std::string made = tree.path(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/true"), QString::fromStdString(plain)));
    if (information) {
        std::string section = *information;
        section.resize(std::max<std::size_t>(section.size(), 1024), '\0');
        const std::string sectionFile = tree.file(name + ".upd", section);
        const test::ProgramRun run = test::runProgram({"objcopy", "--add-section", ".upd_info=" + sectionFile,
                                                       "--set-section-flags", ".upd_info=noload,readonly", plain, made});
        EXPECT_EQ(run.status, 0) << run.output;
    } else {
        EXPECT_EQ(::rename(plain.c_str(), made.c_str()), 0);
    }
    // The mark goes in last, because objcopy writes a header of its own that need not keep these
    // bytes. Opening for both reading and writing keeps the contents; writing alone would empty
    // the file. Bytes 8 to 10 lie inside the 16 identification bytes of an ELF header, so nothing
    // else moves.
    std::fstream file(made, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(8);
    // The third byte is the number 1 or 2 itself, not the digit character.
    const char magic[] = {'A', 'I', type};
    file.write(magic, 3);
    return made;
}

// Runs the list reader on a single path. If the count is off, the expectation records it, and an
// empty result becomes a default InstalledApp, since front() on an empty vector is undefined.
InstalledApp readOne(const std::string& path)
{
    std::vector<InstalledApp> apps = test::runTask(AppUpdateCheck::read({URL::fileURL(path)}));
    EXPECT_EQ(apps.size(), 1u);
    return apps.empty() ? InstalledApp {} : apps.front();
}

std::string ownProgram()
{
    char path[PATH_MAX] = {};
    // readlink adds no terminating NUL, so the string is built from the returned length. A failure
    // returns -1 and ends as an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string();
}

TEST(AppUpdateFacts, ApplicationsAreEntriesOfTypeApplicationAndMarkedAppImages)
{
    test::TempTree tree;
    const std::string entry = tree.file("apps/demo.desktop", kEntry);
    tree.symlink("apps/linked.desktop", entry);
    tree.file("apps/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com/\n");
    // Keys ahead of any group header belong to no group, so the right Type line does not help
    // here.
    tree.file("apps/nogroup.desktop", "Type=Application\nName=Loose\nExec=loose\n");
    // The Application type sits in the action's group while the main group says Service. A search
    // for the line that ignored groups would accept this file.
    tree.file("apps/other-group.desktop", "[Desktop Action new]\nType=Application\n[Desktop Entry]\nType=Service\n");
    tree.file("apps/entry.txt", kEntry);
    tree.folder("apps/folder.desktop");
    // Opening a FIFO for reading normally blocks until a writer appears, so a check that simply
    // opened whatever ends in .desktop would hang here.
    tree.fifo("apps/pipe.desktop");
    const std::string type2 = appImage(tree, "apps/Demo.AppImage", std::nullopt);
    const std::string type1 = appImage(tree, "apps/Old.AppImage", std::nullopt, 1);
    // The same program as in the images but without the mark, which shows that being an ELF file
    // is not enough.
    const std::string unmarked = tree.path("apps/true");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), QString::fromStdString(unmarked)));
    // Four bytes, so the file ends before byte 8, where the mark would be. The literal is split
    // because E is a hex digit and would otherwise be taken into the escape.
    tree.file("apps/short.AppImage", "\x7f" "ELF");

    const struct {
        const char* name;
        bool application;
    } cases[] = {
        {"demo.desktop", true},        {"linked.desktop", true},    {"link.desktop", false},
        {"nogroup.desktop", false},    {"other-group.desktop", false}, {"entry.txt", false},
        {"folder.desktop", false},     {"pipe.desktop", false},     {"Demo.AppImage", true},
        {"Old.AppImage", true},        {"true", false},             {"short.AppImage", false},
        {"missing.desktop", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdateCheck::isApplication(URL::fileURL(tree.path(std::string("apps/") + c.name))), c.application)
            << c.name;
    EXPECT_EQ(AppImageFile::typeOf(type1), AppImageFile::Type::type1);
    EXPECT_EQ(AppImageFile::typeOf(type2), AppImageFile::Type::type2);
}

TEST(AppUpdateFacts, DesktopEntriesGiveTheirLocalNameTheirIdAndFlatpakExports)
{
    test::TempTree tree;
    test::ScopedVariable locale("LC_ALL", std::string("de_DE.UTF-8"));
    test::ScopedVariable appImageVariable("APPIMAGE", std::nullopt);
    // The id is the path below applications with slashes turned into dashes:
    // kde/demo-viewer.desktop becomes kde-demo-viewer.desktop. Entries outside such a folder, like
    // those in elsewhere, are expected under their bare file name.
    const std::string plain = tree.file("share/applications/kde/demo-viewer.desktop", kEntry);
    const std::string flatpak = tree.file("exports/share/applications/org.example.App.desktop",
                                          "[Desktop Entry]\nType=Application\nName=Example\nExec=/usr/bin/flatpak run "
                                          "org.example.App\nX-Flatpak=org.example.App\n");
    // Taken as an option by whatever is later asked about it.
    const std::string optionLike = tree.file("exports/share/applications/odd.desktop",
                                             "[Desktop Entry]\nType=Application\nName=Odd\nExec=odd\nX-Flatpak=--system\n");
    const std::string own = tree.file("share/applications/vellfiles.desktop",
                                      "[Desktop Entry]\nType=Application\nName=VellFiles\nExec=vellfiles %U\n");
    // Neither the name nor the file name points to this program, so the Exec path of the running
    // test binary has to give it away. The quotes keep a path with spaces in one argument.
    const std::string launcher = tree.file("elsewhere/launcher.desktop",
                                           "[Desktop Entry]\nType=Application\nName=Me\nExec=\"" + ownProgram() + "\" %U\n");
    // The quote in Exec is never closed. The expected row has no id and takes its name from the
    // file, "broken", instead of the Name key.
    const std::string broken = tree.file("elsewhere/broken.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=\"open\n");
    const std::string noGroup = tree.file("elsewhere/loose.desktop", "Type=Application\nName=Loose\nExec=loose\n");
    std::string padded = kEntry;
    // The hash sign and the newline take the 2 bytes subtracted, so the total is exactly
    // 1,048,576. The filling is a comment line, which leaves the entry's meaning unchanged.
    padded += "#" + std::string(1'048'576 - padded.size() - 2, 'x') + "\n";
    ASSERT_EQ(padded.size(), 1'048'576u);
    const std::string largest = tree.file("elsewhere/largest.desktop", padded);
    // One more newline makes 1,048,577 bytes. The content is as valid as before, so size alone
    // makes this one unreadable.
    const std::string tooLarge = tree.file("elsewhere/too-large.desktop", padded + "\n");

    std::vector<URL> urls;
    for (const std::string& path : {plain, flatpak, optionLike, own, launcher, broken, noGroup, largest, tooLarge})
        urls.push_back(URL::fileURL(path));
    const std::vector<InstalledApp> apps = test::runTask(AppUpdateCheck::read(urls));
    // Has to stop the test on a mismatch, because the loop below uses one index for the results,
    // the URLs and the expected rows.
    ASSERT_EQ(apps.size(), urls.size());
    const struct {
        QString name;
        std::optional<QString> id;
        Source source;
        bool isThisVellFiles;
    } expected[] = {
        {QStringLiteral("Demo-Betrachter"), QStringLiteral("kde-demo-viewer.desktop"), Source::itself(false), false},
        {QStringLiteral("Example"), QStringLiteral("org.example.App"), Source::flatpak(QStringLiteral("org.example.App")), false},
        {QStringLiteral("Odd"), QStringLiteral("odd.desktop"), Source::itself(false), false},
        {QStringLiteral("VellFiles"), QStringLiteral("vellfiles.desktop"), Source::itself(false), true},
        {QStringLiteral("Me"), QStringLiteral("launcher.desktop"), Source::itself(false), true},
        {QStringLiteral("broken"), std::nullopt, Source::unreadable(), false},
        {QStringLiteral("loose"), std::nullopt, Source::unreadable(), false},
        {QStringLiteral("Demo-Betrachter"), QStringLiteral("largest.desktop"), Source::itself(false), false},
        {QStringLiteral("too-large"), std::nullopt, Source::unreadable(), false},
    };
    for (std::size_t i = 0; i < apps.size(); ++i) {
        SCOPED_TRACE(urls[i].path());
        EXPECT_EQ(apps[i].url, urls[i]);
        EXPECT_EQ(apps[i].name, expected[i].name);
        EXPECT_EQ(apps[i].bundleID, expected[i].id);
        EXPECT_EQ(apps[i].source, expected[i].source);
        EXPECT_EQ(apps[i].isThisVellFiles, expected[i].isThisVellFiles);
        EXPECT_EQ(apps[i].version, std::nullopt);
    }
    EXPECT_TRUE(test::runTask(AppUpdateCheck::read({})).empty());
}

TEST(AppUpdateFacts, AnAppImageIsCheckedOnlyThroughTheTwoFormsOfUpdateInformation)
{
    test::TempTree tree;
    test::ScopedVariable appImageVariable("APPIMAGE", std::nullopt);
    const QUrl zsync(QStringLiteral("https://feed.test/Demo-latest-x86_64.AppImage.zsync"));
    const QUrl github(QStringLiteral("https://api.github.com/repos/demo-org/demo.app/releases/latest"));
    // Three outcomes are kept apart. No section, an empty one or an unknown scheme counts as an
    // app that looks after itself. A known form with an unacceptable address or field is refused
    // instead. An owner of ".." is an example: put into the API path it would give
    // repos/../repo/releases/latest and step out of the owner's place.
    const struct {
        std::optional<std::string> information;
        Source source;
    } cases[] = {
        {"zsync|https://feed.test/Demo-latest-x86_64.AppImage.zsync", Source::feed(zsync)},
        {"gh-releases-zsync|demo-org|demo.app|latest|Demo-*x86_64.AppImage.zsync",
         Source::feed(github, QStringLiteral("Demo-*x86_64.AppImage.zsync"))},
        {std::nullopt, Source::itself(false)},
        {"", Source::itself(false)},
        {"bintray-zsync|demo|demo|demo|Demo-_latestVersion-x86_64.AppImage.zsync", Source::itself(false)},
        {"zsync|http://feed.test/Demo.AppImage.zsync", Source::refusedFeed()},
        {"zsync|https://10.0.0.1/Demo.AppImage.zsync", Source::refusedFeed()},
        {"zsync|https://localhost/Demo.AppImage.zsync", Source::refusedFeed()},
        {"zsync|https://feed.test/a b.zsync", Source::refusedFeed()},
        {"zsync|not a url", Source::refusedFeed()},
        {"zsync|https://feed.test/x.zsync|extra", Source::refusedFeed()},
        {"gh-releases-zsync|..|repo|latest|*.zsync", Source::refusedFeed()},
        {"gh-releases-zsync|owner|.|latest|*.zsync", Source::refusedFeed()},
        {"gh-releases-zsync|own/er|repo|latest|*.zsync", Source::refusedFeed()},
        {"gh-releases-zsync|owner|repo?x=1|latest|*.zsync", Source::refusedFeed()},
        {"gh-releases-zsync|owner|repo|v1.0|*.zsync", Source::refusedFeed()},
        {"gh-releases-zsync|owner|repo|latest", Source::refusedFeed()},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.information.value_or("(no section)"));
        // The counter gives each image its own file name and has already moved on afterwards,
        // hence the index - 1 in the name check.
        const std::string path = appImage(tree, "Demo" + std::to_string(index++) + ".AppImage", c.information);
        const InstalledApp app = readOne(path);
        EXPECT_EQ(app.source, c.source);
        EXPECT_EQ(app.name, QString::fromStdString("Demo" + std::to_string(index - 1)));
        EXPECT_EQ(app.bundleID, std::nullopt);
    }
    // A type 1 image says nothing of its updates, whatever it carries.
    EXPECT_EQ(readOne(appImage(tree, "Old.AppImage", "zsync|https://feed.test/Old.zsync", 1)).source, Source::itself(false));
    // The running AppImage is this program.
    const std::string running = appImage(tree, "VellFiles.AppImage", std::nullopt);
    // The AppImage runtime sets this variable to the path of the image it started. Here the test
    // plays that part, and the matching path has to be what flags the file.
    test::ScopedVariable self("APPIMAGE", running);
    EXPECT_TRUE(readOne(running).isThisVellFiles);
}

// Section tables that point outside the file, or past the limits, make the app unreadable.
TEST(AppUpdateFacts, BrokenOrOversizedSectionTablesAreUnreadable)
{
    test::TempTree tree;
    const std::string good = appImage(tree, "Good.AppImage", "zsync|https://feed.test/x.zsync");
    ASSERT_EQ(AppImageFile::updateSection(good).state, AppImageFile::UpdateSection::State::present);
    EXPECT_EQ(AppImageFile::updateSection(good).text, "zsync|https://feed.test/x.zsync");

    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Reads two bytes, low one first: 02 01 gives 0x0102, or 258. The casts to unsigned keep a
    // byte above 0x7F from spreading its sign into the upper bits.
    const auto u16 = [&](std::size_t at) { return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8); };
    std::uint64_t tableOffset = 0;
    // The fixed positions are those of a 64-bit ELF header: table offset at 0x28, entry size at
    // 0x3A, count at 0x3C and names index at 0x3E. Copying straight into an integer assumes that
    // the host and the image share a byte order.
    std::memcpy(&tableOffset, bytes.data() + 0x28, 8);
    const std::uint16_t count = u16(0x3C);
    // Each change is made to a fresh copy of the good image, so a case shows one fault and not the
    // sum of the earlier ones.
    const auto variant = [&](const std::string& name, auto change) {
        std::string copy = bytes;
        change(copy);
        return tree.file(name, copy);
    };
    const auto put16 = [](std::string& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    const auto put64 = [](std::string& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
    // The header of the update section: the one whose bytes hold the text.
    const std::uint64_t textOffset = bytes.find("zsync|https://feed.test/x.zsync");
    // File position of the matching section header. Zero can stand for "not found" because the ELF
    // header occupies the start of the file.
    std::size_t last = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t offset = 0;
        // Section headers are 64 bytes long, with the section's file offset at byte 24 and its
        // size at byte 32. The cases below patch those same two fields.
        std::memcpy(&offset, bytes.data() + tableOffset + i * 64 + 24, 8);
        if (offset == textOffset)
            last = tableOffset + i * 64;
    }
    ASSERT_NE(last, 0u);
    // The far table starts at 2^64 - 9, where adding one 64-byte entry wraps round to 55, so a
    // bounds check that adds first would let it pass. The names index equals the count, one past
    // the last valid entry. The moved section starts 10 bytes before the end of the file but still
    // claims its full size. A table with zero count and offset is legal and means absent, not
    // unreadable.
    const struct {
        std::string path;
        AppImageFile::UpdateSection::State state;
    } cases[] = {
        {variant("truncated", [&](std::string& b) { b.resize(tableOffset + 64); }), AppImageFile::UpdateSection::State::unreadable},
        {variant("many", [&](std::string& b) { put16(b, 0x3C, 513); }), AppImageFile::UpdateSection::State::unreadable},
        {variant("far-table", [&](std::string& b) { put64(b, 0x28, ~std::uint64_t(0) - 8); }),
         AppImageFile::UpdateSection::State::unreadable},
        {variant("entry-size", [&](std::string& b) { put16(b, 0x3A, 32); }), AppImageFile::UpdateSection::State::unreadable},
        {variant("names-index", [&](std::string& b) { put16(b, 0x3E, count); }), AppImageFile::UpdateSection::State::unreadable},
        {variant("big-section", [&](std::string& b) { put64(b, last + 32, 8193); }), AppImageFile::UpdateSection::State::unreadable},
        {variant("section-outside", [&](std::string& b) { put64(b, last + 24, b.size() - 10); }),
         AppImageFile::UpdateSection::State::unreadable},
        {variant("no-sections", [&](std::string& b) { put16(b, 0x3C, 0); put64(b, 0x28, 0); }), AppImageFile::UpdateSection::State::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AppImageFile::updateSection(c.path).state, c.state);
    }
    // Relies on the truncated copy being the first row. Its start is intact, mark included, so the
    // fault lies in the section table, and read must report the whole app as unreadable.
    EXPECT_EQ(readOne(cases[0].path).source, Source::unreadable());
}

} // namespace
} // namespace vf
