/*
 * Runs GuardedOpener inside the test process on files made in a temporary tree, and checks both
 * its verdicts and what reaches the desktop. In most tests that call open, a ScopedHandOff stands
 * in for the desktop: its callbacks take the address, hear the outcome and say whether a type has
 * an application. One test sets no hand-off and lets open start a real script, with the XDG
 * variables and PATH pointed into the tree. No MIME database is built here, unlike in the private
 * database test.
 */
#include "Desktop/GuardedOpener.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;

std::string programBytes()
{
    std::ifstream in("/bin/true", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr char kLauncher[] = "[Desktop Entry]\nType=Application\nName=Evil\nExec=sh -c 'touch /tmp/x'\n";

// The alert's words for each refusal.
constexpr const char* kLauncherAlert = "is a launcher";
constexpr const char* kProgramAlert = "is a program";
constexpr const char* kInstallerAlert = "is an installer or a package";

struct Case {
    // May end in a label in brackets, which tells apart rows that share a file name.
    const char* name;
    std::string contents;
    mode_t mode;
    const char* alert;   // nullptr: opened
};

// A gzip stream of "%!PS\n".
const std::string kGzippedPostScript("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x53\x55\x0c\x08\xe6\x02\x00\x0b\x56\x72\xca\x05\x00\x00\x00", 25);

TEST(GuardedOpener, OpensDocumentsAndRefusesWhatWouldRun)
{
    const std::string elf = programBytes();
    // Several rows rest on real ELF bytes, so a /bin/true that is missing or is a script stops the
    // test here.
    ASSERT_GT(elf.size(), 4u);
    // The literal is split after \x7f because the E would otherwise be read as a further hex
    // digit.
    ASSERT_EQ(elf.substr(0, 4), std::string("\x7f" "ELF"));
    // Close pairs show what decides: JPEG bytes open with or without the execute bit, text with
    // that bit is refused even as notes.txt, and ELF bytes are refused under photo.jpg with mode
    // 0644.
    const Case cases[] = {
        {"launcher.desktop", kLauncher, 0644, kLauncherAlert},
        {"launcher.DESKTOP", kLauncher, 0644, kLauncherAlert},
        {"launcher.Desktop", kLauncher, 0644, kLauncherAlert},
        {"setup.exe", "MZ\x90", 0644, kProgramAlert},
        {"SETUP.EXE", "MZ\x90", 0644, kProgramAlert},
        {"installer.msi", "x", 0644, kInstallerAlert},
        {"app.jar", "PK\x03\x04", 0644, kProgramAlert},
        {"x.AppImage", elf, 0755, kProgramAlert},
        {"a.flatpakref", "[Flatpak Ref]\nName=org.example\n", 0644, kInstallerAlert},
        {"a.flatpak", "x", 0644, kInstallerAlert},
        {"script.sh", "#!/bin/sh\necho hi\n", 0644, kProgramAlert},
        {"script.sh (x)", "#!/bin/sh\necho hi\n", 0755, kProgramAlert},
        {"tool.py", "print('hi')\n", 0644, kProgramAlert},
        {"tool.py (x)", "print('hi')\n", 0755, kProgramAlert},
        {"app.js", "console.log('hi');\n", 0644, kProgramAlert},
        {"app.js (x)", "console.log('hi');\n", 0755, kProgramAlert},
        {"program", elf, 0755, kProgramAlert},
        {"libthing.so", elf, 0644, kProgramAlert},
        {"photo.jpg (a program inside)", elf, 0644, kProgramAlert},
        {"runme (text, x)", "echo hi\n", 0755, kProgramAlert},
        {"notes.txt (x)", "echo hi\n", 0755, kProgramAlert},
        {"notes.txt", "just notes\n", 0644, nullptr},
        {"photo.JPG", "\xff\xd8\xff\xe0", 0644, nullptr},
        {"photo.JPG (x, from a FAT stick)", "\xff\xd8\xff\xe0", 0755, nullptr},
        {"report.pdf", "%PDF-1.4\n", 0644, nullptr},
        // Data formats the database derives from JavaScript, and a document whose type ends in
        // "script".
        {"data.json", "{\"a\": [1, 2]}\n", 0644, nullptr},
        {"map.geojson", "{\"type\": \"FeatureCollection\", \"features\": []}\n", 0644, nullptr},
        {"notebook.ipynb", "{\"cells\": [], \"nbformat\": 4}\n", 0644, nullptr},
        {"scene.gltf", "{\"asset\": {\"version\": \"2.0\"}}\n", 0644, nullptr},
        {"paper.ps.gz", kGzippedPostScript, 0644, nullptr},
    };
    test::TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The label's " (…)" is not part of the name.
        std::string name = c.name;
        // For "photo.jpg (a program inside)" find gives 9 and leaves "photo.jpg". Without a label
        // it gives npos, and substr keeps the whole name.
        name = name.substr(0, name.find(" ("));
        const std::string folder = tree.folder(std::to_string(&c - cases));
        // The folder is absolute while the call takes a path below the root, so the root and its
        // slash are cut off: "/tmp/t/7" under "/tmp/t" becomes "7".
        const std::string path = tree.file(folder.substr(tree.root().size() + 1) + "/" + name, c.contents);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const URL url = URL::fileURL(path);

        const bool opened = c.alert == nullptr;
        // Asked directly first, where an empty string means the file may open. The text is kept to
        // compare with the reason open gives for the same file.
        const QString refusal = GuardedOpener::refusal(url);
        EXPECT_EQ(refusal.isEmpty(), opened) << refusal.toStdString();

        std::vector<QUrl> handed;
        GuardedOpener::ScopedHandOff desktop([&handed](const QUrl& address) {
            handed.push_back(address);
            return true;
        });
        const GuardedOpener::Answer answer = test::runTask(GuardedOpener::open(url));
        EXPECT_EQ(answer.outcome, opened ? GuardedOpener::Outcome::Opened : GuardedOpener::Outcome::Refused);
        ASSERT_EQ(handed.size(), opened ? 1u : 0u);
        if (opened) {
            EXPECT_EQ(URL::fromQUrl(handed.front()), url);
        } else {
            // The alert names the file and says what it is.
            EXPECT_EQ(answer.reason, refusal);
            EXPECT_TRUE(answer.reason.startsWith(QStringLiteral("“%1” %2").arg(QString::fromStdString(name), QLatin1String(c.alert))))
                << answer.reason.toStdString();
        }
    }
}

TEST(GuardedOpener, JudgesALinkByWhatItLeadsTo)
{
    test::TempTree tree;
    tree.file("launcher.desktop", kLauncher);
    // The name and the .txt suffix are those of a document; only the target is a launcher. The
    // relative target resolves in the link's own folder.
    const std::string link = tree.symlink("notes.txt", "launcher.desktop");
    EXPECT_FALSE(GuardedOpener::refusal(URL::fileURL(link)).isEmpty());
}

TEST(GuardedOpener, SaysWhenTheDesktopDoesNotTakeIt)
{
    test::TempTree tree;
    // The byte \xe9 followed by a dot is not valid UTF-8, so a name that went through a lossy text
    // conversion would not compare equal afterwards.
    const URL url = URL::fileURL(tree.file("caf\xe9.txt", "x"));
    std::vector<std::pair<URL, GuardedOpener::Outcome>> told;
    GuardedOpener::ScopedHandOff desktop([](const QUrl&) { return false; },
                                         [&told](const URL& u, GuardedOpener::Outcome o) { told.emplace_back(u, o); });
    EXPECT_EQ(test::runTask(GuardedOpener::open(url)).outcome, GuardedOpener::Outcome::Failed);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().first, url) << "a name that is not UTF-8 keeps its bytes";
    EXPECT_EQ(told.front().second, GuardedOpener::Outcome::Failed);
}

// A document whose type has no application is not handed over; the type asked about is the one
// its name gives, or its content when the name gives none.
TEST(GuardedOpener, ADocumentWithNoApplicationIsNotHandedOver)
{
    struct Type {
        const char* name;
        const char* contents;
        const char* asked;
    };
    const Type types[] = {
        {"notes.txt", "x", "text/plain"},
        {"report", "%PDF-1.4\n", "application/pdf"},
    };
    test::TempTree tree;
    for (const Type& t : types) {
        SCOPED_TRACE(t.name);
        const URL url = URL::fileURL(tree.file(t.name, t.contents));
        std::vector<QUrl> handed;
        QStringList asked;
        // The hand-off would accept, so an empty list shows that it was not called. Answering
        // false for the type makes open end with NoApplication.
        GuardedOpener::ScopedHandOff desktop(
            [&handed](const QUrl& address) {
                handed.push_back(address);
                return true;
            },
            {},
            [&asked](const QString& type) {
                asked.append(type);
                return false;
            });
        EXPECT_EQ(test::runTask(GuardedOpener::open(url)).outcome, GuardedOpener::Outcome::NoApplication);
        EXPECT_TRUE(handed.empty());
        EXPECT_EQ(asked, QStringList {QString::fromLatin1(t.asked)});
    }
}

// Open starts the default application the user set, by the program's own reading of
// mimeapps.list and the entries, on a desktop with no xdg-open: the entry's program gets the
// file's path as its own bytes.
TEST(GuardedOpener, OpenStartsTheDefaultApplicationWithoutTheDesktopsOpener)
{
    test::TempTree tree;
    const std::string marker = tree.path("marker");
    // The script writes its first argument with no newline, so the marker's bytes can be compared
    // with the path directly.
    const std::string viewer = tree.file("bin/viewer", "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + "'\n");
    ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
    // Were the desktop's opener asked, it would leave its own mark.
    const std::string xdgOpen = tree.file("bin/xdg-open", "#!/bin/sh\ntouch '" + tree.path("xdg-open-ran") + "'\n");
    ASSERT_EQ(::chmod(xdgOpen.c_str(), 0755), 0);
    tree.file("data/applications/vf-test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + viewer + " %f\nMimeType=text/plain;\n");
    // A second application for the same type, whose program writes nothing: the marker appears
    // only if the choice follows mimeapps.list.
    tree.file("data/applications/vf-test-other.desktop",
              "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/false %f\nMimeType=text/plain;\n");
    tree.file("config/mimeapps.list", "[Default Applications]\ntext/plain=vf-test-viewer.desktop;\n");
    tree.folder("nothing");
    // The space shows that the path stays one argument, since the viewer writes only $1; the byte
    // \xe9 shows that it is not re-encoded.
    const std::string document = tree.file("caf\xe9 notes.txt", "notes\n");

    const test::ScopedVariable configHome("XDG_CONFIG_HOME", tree.path("config"));
    const test::ScopedVariable configDirs("XDG_CONFIG_DIRS", tree.path("nothing"));
    const test::ScopedVariable dataHome("XDG_DATA_HOME", tree.path("data"));
    const test::ScopedVariable dataDirs("XDG_DATA_DIRS", tree.path("nothing"));
    const test::ScopedVariable desktops("XDG_CURRENT_DESKTOP", std::nullopt);
    // The viewer still runs with this PATH, as its entry gives a full path, /bin/sh is absolute
    // and printf is built into the shell.
    const test::ScopedVariable path("PATH", tree.path("bin"));

    const GuardedOpener::Answer answer = test::runTask(GuardedOpener::open(URL::fileURL(document)));
    EXPECT_EQ(answer.outcome, GuardedOpener::Outcome::Opened) << answer.reason.toStdString();
    const auto written = [&] {
        QFile got(QString::fromStdString(marker));
        return got.open(QIODevice::ReadOnly) ? got.readAll().toStdString() : std::string();
    };
    // The viewer may still be running when open has answered, and the shell creates the marker
    // before printf fills it, so an empty read is simply tried again, for up to 10 seconds.
    EXPECT_TRUE(test::waitUntil([&] { return written() == document; }, 10s)) << written();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(tree.path("xdg-open-ran"))));
}

TEST(GuardedOpener, TheDesktopHasNoApplicationForATypeNobodyHandles)
{
    EXPECT_FALSE(GuardedOpener::hasApplication(QStringLiteral("application/x-vellfiles-nothing-opens-this")));
}

} // namespace
} // namespace vf
