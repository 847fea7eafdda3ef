/*
 * Checks how GuardedOpener::open judges a table of files against a MIME database the test has
 * built itself. The parent test compiles the package, lays each row's file out in a folder named
 * by its index, and starts this same binary again with the disabled test selected. That child
 * finds the files through an environment variable, walks the table by index and compares each
 * answer with the row's alert. The parent then judges the child by its exit status and JSON
 * report. Each process builds the table for itself, so row order and path layout must agree.
 */
#include "Desktop/GuardedOpener.h"

#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The guard's table runs in a child process whose XDG_DATA_DIRS puts a private MIME package before
// the system's: the database is read once per process, and the package re-types names as an
// ordinary desktop package does, so the answers cannot depend on what this machine has installed.
namespace vf {
namespace {

// Set for the child: the folder holding the table's files.
constexpr char kTableFolder[] = "VF_TEST_GUARD_TABLE";

// Weight 90 outranks the default glob weight of 50, so these types win over a system entry for the
// same suffix. The parent links matter too: tool.vfpkg is marked as a package by its parent
// application/x-rpm, while scene.gltf must open although its type climbs to
// application/x-executable.
constexpr char kPackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-ms-win-installer">
    <comment>Windows installer</comment>
    <glob pattern="*.msi" weight="90"/>
  </mime-type>
  <mime-type type="application/x-ms-shortcut">
    <comment>Windows shortcut</comment>
    <glob pattern="*.lnk" weight="90"/>
  </mime-type>
  <mime-type type="application/x-vellfiles-test-exe">
    <comment>Program run by a compatibility layer</comment>
    <glob pattern="*.exe" weight="90"/>
  </mime-type>
  <mime-type type="application/x-vellfiles-test-package">
    <comment>A package format that inherits a refused one</comment>
    <sub-class-of type="application/x-rpm"/>
    <glob pattern="*.vfpkg" weight="90"/>
  </mime-type>
  <!-- Scripts are executables and JSON is JavaScript, as Debian's database has them. -->
  <mime-type type="application/javascript">
    <comment>JavaScript program</comment>
    <sub-class-of type="application/x-executable"/>
    <alias type="application/x-javascript"/>
    <glob pattern="*.js" weight="90"/>
  </mime-type>
  <mime-type type="application/json">
    <comment>JSON document</comment>
    <sub-class-of type="application/javascript"/>
    <glob pattern="*.json" weight="90"/>
  </mime-type>
  <mime-type type="application/geo+json">
    <comment>GeoJSON geospatial data</comment>
    <sub-class-of type="application/json"/>
    <glob pattern="*.geojson" weight="90"/>
  </mime-type>
  <mime-type type="application/x-ipynb+json">
    <comment>Jupyter notebook</comment>
    <sub-class-of type="application/json"/>
    <glob pattern="*.ipynb" weight="90"/>
  </mime-type>
  <mime-type type="model/gltf+json">
    <comment>glTF model</comment>
    <sub-class-of type="application/json"/>
    <glob pattern="*.gltf" weight="90"/>
  </mime-type>
  <mime-type type="application/x-gzpostscript">
    <comment>PostScript document (gzip-compressed)</comment>
    <sub-class-of type="application/gzip"/>
    <glob pattern="*.ps.gz" weight="90"/>
  </mime-type>
  <mime-type type="text/x-python3">
    <comment>Python 3 script</comment>
    <sub-class-of type="text/x-python"/>
    <glob pattern="*.py" weight="90"/>
  </mime-type>
  <mime-type type="text/x-python">
    <comment>Python script</comment>
    <sub-class-of type="application/x-executable"/>
    <sub-class-of type="text/plain"/>
  </mime-type>
  <mime-type type="application/x-vellfiles-test-data">
    <comment>Data whose parent is named by a script type's alias</comment>
    <sub-class-of type="application/x-javascript"/>
    <glob pattern="*.vfdata" weight="90"/>
  </mime-type>
  <mime-type type="application/x-vellfiles-test-runner">
    <comment>A script type that goes by an interpreter's name</comment>
    <alias type="text/x-lua"/>
    <glob pattern="*.vfrun" weight="90"/>
  </mime-type>
</mime-info>
)";

// How the parent test puts a row's entry on disk. The child does not look at it and goes by the
// path alone.
enum class Make { File, LinkToFifo, LinkToDevice };

constexpr const char* kProgram = "is a program";
constexpr const char* kInstaller = "is an installer or a package";
constexpr const char* kShortcut = "is a shortcut that starts a program";
constexpr const char* kLauncher = "is a launcher";
// The apostrophe here is not ASCII, so the child decodes the alerts with QString::fromUtf8.
constexpr const char* kUncheckable = "can’t be checked";

struct Row {
    const char* name;
    // A std::string rather than a C string, since the shortcut's header holds NUL bytes. Links
    // leave it empty.
    std::string contents;
    mode_t mode;
    Make make;
    const char* alert;   // nullptr: opened
};

// A gzip stream of "%!PS\n".
const std::string kGzippedPostScript("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x53\x55\x0c\x08\xe6\x02\x00\x0b\x56\x72\xca\x05\x00\x00\x00", 25);

// Reads a whole system program as raw bytes, to serve as real executable content. A file that
// cannot be opened gives an empty string.
std::string programBytes()
{
    std::ifstream in("/bin/true", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr char kLauncherText[] = "[Desktop Entry]\nType=Application\nName=Evil\nExec=sh -c 'touch /tmp/x'\n";

std::vector<Row> table()
{
    const std::string elf = programBytes();
    // Some rows set name against content: setup.exe holds plain words and is still a program,
    // while run-me has no suffix and only its first line gives it away. The length 8 for link.lnk
    // keeps the bytes after the first NUL, where a plain literal would stop at "L". Mode 0311
    // grants write and execute but no read.
    return {
        {"installer.msi", "x", 0644, Make::File, kInstaller},
        {"link.lnk", std::string("L\0\0\0\x01\x14\x02\0", 8), 0644, Make::File, kShortcut},
        {"app.jnlp", "<?xml version=\"1.0\"?>\n<jnlp/>\n", 0644, Make::File, kShortcut},
        {"setup.exe", "plain words", 0644, Make::File, kProgram},
        {"tool.deb", "!<arch>\n", 0644, Make::File, kInstaller},
        {"tool.rpm", "x", 0644, Make::File, kInstaller},
        {"tool.snap", "x", 0644, Make::File, kInstaller},
        {"tool.flatpakref", "[Flatpak Ref]\nName=org.example\n", 0644, Make::File, kInstaller},
        {"addon.xpi", "PK\x03\x04", 0644, Make::File, kInstaller},
        {"tool.vfpkg", "x", 0644, Make::File, kInstaller},
        {"x.AppImage", elf, 0755, Make::File, kProgram},
        {"x.appimage", "x", 0644, Make::File, kProgram},
        {"launcher.desktop", kLauncherText, 0644, Make::File, kLauncher},
        {"launcher.DESKTOP", kLauncherText, 0644, Make::File, kLauncher},
        {"launcher.dEsKtOp", kLauncherText, 0644, Make::File, kLauncher},
        {"run-me.sh", "#!/bin/sh\necho hi\n", 0644, Make::File, kProgram},
        {"run-me", "#!/bin/sh\necho hi\n", 0644, Make::File, kProgram},
        {"run-me.sh", "#!/bin/sh\necho hi\n", 0755, Make::File, kProgram},
        {"tool.py", "print('hi')\n", 0644, Make::File, kProgram},
        {"tool.py", "print('hi')\n", 0755, Make::File, kProgram},
        {"app.js", "console.log('hi');\n", 0644, Make::File, kProgram},
        {"app.js", "console.log('hi');\n", 0755, Make::File, kProgram},
        {"job.vfrun", "print('hi')\n", 0644, Make::File, kProgram},
        // Nobody may read it, so nothing can say what it is.
        {"program", elf, 0311, Make::File, kUncheckable},
        {"song.mp3", {}, 0, Make::LinkToFifo, kUncheckable},
        {"data.txt", {}, 0, Make::LinkToDevice, kUncheckable},
        {"notes.txt", "just notes\n", 0644, Make::File, nullptr},
        {"report.pdf", "%PDF-1.4\n", 0644, Make::File, nullptr},
        // Data that descends from a script type is data; a document may end in "script".
        {"data.json", "{\"a\": [1, 2]}\n", 0644, Make::File, nullptr},
        {"map.geojson", "{\"type\": \"FeatureCollection\", \"features\": []}\n", 0644, Make::File, nullptr},
        {"notebook.ipynb", "{\"cells\": [], \"nbformat\": 4}\n", 0644, Make::File, nullptr},
        {"scene.gltf", "{\"asset\": {\"version\": \"2.0\"}}\n", 0644, Make::File, nullptr},
        {"paper.ps.gz", kGzippedPostScript, 0644, Make::File, nullptr},
        {"table.vfdata", "[1, 2]\n", 0644, Make::File, nullptr},
    };
}

// Gives the child's view of the layout the parent makes. Rows 15 and 17 are both run-me.sh, one
// 0644 and one 0755, and stay apart as 15/run-me.sh and 17/run-me.sh.
std::string rowPath(const std::string& folder, std::size_t index, const char* name)
{
    return folder + "/" + std::to_string(index) + "/" + name;
}

// Run only as the child the test below starts.
TEST(GuardedOpenerPrivateDatabase, DISABLED_RefusesEveryTypeAFileCouldBeGiven)
{
    const char* folder = std::getenv(kTableFolder);
    ASSERT_NE(folder, nullptr);
    // The private package is in effect: each name has the re-typed type.
    const QMimeDatabase database;
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral("a.msi"), QMimeDatabase::MatchExtension).name(),
              QStringLiteral("application/x-ms-win-installer"));
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral("a.lnk"), QMimeDatabase::MatchExtension).name(),
              QStringLiteral("application/x-ms-shortcut"));
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral("a.exe"), QMimeDatabase::MatchExtension).name(),
              QStringLiteral("application/x-vellfiles-test-exe"));
    // The check follows parents of parents: model/gltf+json, application/json,
    // application/javascript, application/x-executable. Without this chain the JSON rows would
    // open without showing anything about descent from a script type.
    EXPECT_TRUE(database.mimeTypeForName(QStringLiteral("model/gltf+json")).inherits(QStringLiteral("application/x-executable")))
        << "JSON descends from JavaScript, and JavaScript from the executables";
    EXPECT_EQ(database.mimeTypeForFile(QStringLiteral("a.ps.gz"), QMimeDatabase::MatchExtension).name(),
              QStringLiteral("application/x-gzpostscript"));

    const std::vector<Row> rows = table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Names repeat in the table, so the octal mode goes into the trace: run-me.sh mode 644
        // against run-me.sh mode 755.
        SCOPED_TRACE(std::string(row.name) + " mode " + QString::number(row.mode, 8).toStdString());
        const URL url = URL::fileURL(rowPath(folder, i, row.name));
        std::vector<QUrl> handed;
        // The first callback records the address and accepts it. The last says yes for every type,
        // so a machine without a viewer for PDF or glTF cannot turn an expected Opened into
        // NoApplication.
        GuardedOpener::ScopedHandOff desktop(
            [&handed](const QUrl& address) {
                handed.push_back(address);
                return true;
            },
            {}, [](const QString&) { return true; });
        const GuardedOpener::Answer answer = test::runTask(GuardedOpener::open(url));
        const bool opened = row.alert == nullptr;
        EXPECT_EQ(answer.outcome, opened ? GuardedOpener::Outcome::Opened : GuardedOpener::Outcome::Refused)
            << answer.reason.toStdString();
        // The outcome alone would not show that a refused file was kept from the desktop; an empty
        // list does. An opened one must be handed over exactly once.
        EXPECT_EQ(handed.size(), opened ? 1u : 0u);
        if (!opened) {
            // The alert's sentence names the file and says what it is.
            EXPECT_TRUE(answer.reason.startsWith(QStringLiteral("“%1” %2").arg(QString::fromUtf8(row.name), QString::fromUtf8(row.alert))))
                << answer.reason.toStdString();
        }
    }
}

TEST(GuardedOpener, RefusesEveryTypeAFileCouldBeGivenOverAPrivateDatabase)
{
    const QString update = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (update.isEmpty())
        GTEST_SKIP() << "no update-mime-database to build the private database";
    test::TempTree tree;
    tree.file("share/mime/packages/vellfiles-test.xml", kPackage);
    // The tool takes the folder above packages and writes the compiled database there. This must
    // be done before the child starts.
    ASSERT_TRUE(test::runQuietly({update.toStdString(), tree.path("share/mime")}));

    const std::string folder = tree.folder("files");
    const std::vector<Row> rows = table();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string relative = "files/" + std::to_string(i) + "/" + row.name;
        switch (row.make) {
        case Make::File:
            ASSERT_EQ(::chmod(tree.file(relative, row.contents).c_str(), row.mode), 0);
            break;
        case Make::LinkToFifo:
            // A blocking open of a FIFO for reading waits for a writer, and none comes here, so a
            // check that opened song.mp3 that way to look inside would hang.
            tree.symlink(relative, tree.fifo("files/" + std::to_string(i) + "/pipe"));
            break;
        case Make::LinkToDevice:
            tree.folder("files/" + std::to_string(i));
            tree.symlink(relative, "/dev/zero");
            break;
        }
    }
    // /proc/self/exe leads to the running test binary, so the child is the same program. The
    // filter names the suite GuardedOpenerPrivateDatabase, which leaves out this test in suite
    // GuardedOpener; otherwise the child would start children of its own.
    std::vector<std::string> arguments {QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString(),
                                        "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=GuardedOpenerPrivateDatabase.*",
                                        "--gtest_output=json:" + tree.path("child.json")};
    if (::geteuid() == 0) {
        // Root reads every file: the child runs as nobody, so the unreadable program is unreadable.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "no setpriv to drop root's rights";
        // Goes to the front because setpriv changes the ids and then runs the rest of the list as
        // its command. 65534 is the usual id of nobody.
        arguments.insert(arguments.begin(), {setpriv.toStdString(), "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_EQ(::chmod(tree.root().c_str(), 0777), 0);   // nobody writes its report there
    }
    int status = 0;
    {
        // These variables last only for this block, and the child inherits them. The private
        // folder stands first so that its package ranks ahead of the system's; the system folders
        // stay for types the package does not define, such as application/pdf.
        const test::ScopedVariable dataDirs("XDG_DATA_DIRS", tree.path("share") + ":/usr/local/share:/usr/share");
        // Keeps the user's own MIME packages out, since XDG_DATA_HOME ranks above XDG_DATA_DIRS.
        const test::ScopedVariable dataHome("XDG_DATA_HOME", tree.path("nothing"));
        const test::ScopedVariable tableFolder(kTableFolder, folder);
        status = test::runQuietly(std::move(arguments)) ? 0 : 1;
    }
    // Read after the child has ended. If it never wrote a report, the output is empty and the two
    // searches below fail.
    std::ifstream report(tree.path("child.json"));
    const std::string output {std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>()};
    EXPECT_EQ(status, 0) << output;
    // A filter that matches nothing can also exit with 0, so the count shows that the child's test
    // was really selected.
    EXPECT_NE(output.find("\"tests\": 1"), std::string::npos) << output;
    EXPECT_NE(output.find("\"failures\": 0"), std::string::npos) << output;
}

} // namespace
} // namespace vf
