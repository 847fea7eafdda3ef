/*
 * Checks how a folder's compose file is found, scanned for service names and joined with the
 * store's containers. The scanner tests hand text or decoded bytes straight to serviceNames; the
 * fixture tests mostly lay out real folders and follow the steps of a lookup. In those steps
 * inputs picks the cached entries and directory labels that matter, read resolves and scans
 * without the store, compose joins the result with the store, and remember puts it into the
 * caches. The two caches are static maps shared by the process. Checking generated files against a
 * YAML parser needs python3 with its yaml module and is skipped without it.
 */
#include "DevInspector/ComposeInspectorView.h"

#include "Containers/ContainerStore.h"
#include "Support/OwnThread.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/HostileFiles.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<QString>;
using View = ComposeInspectorView;

// The caches are the process's: every test starts without them.
class ComposeReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        View::servicesCache.clear();
        View::resolvedCache.clear();
    }
    // Cleared again on the way out, since tests outside this fixture can run in the same process
    // and would otherwise meet these entries.
    void TearDown() override
    {
        View::servicesCache.clear();
        View::resolvedCache.clear();
    }

    // The cached names go in as an argument and the resolved directories are left empty, so a test
    // states what was remembered instead of filling the static maps.
    static View::Read readFolder(const std::string& folder, std::set<QString> directories = {},
                                 std::map<std::string, View::Cached> cached = {})
    {
        return test::runTask(View::read(URL::fileURL(folder, true), std::move(directories), {}, std::move(cached)));
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's files.
    test::TempTree tree;
};

struct NamesCase {
    const char* what;
    QString text;
    // In the order of the file: vectors are compared, so the right names in another order fail.
    Names expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description
// with a failure; without it the struct would be shown as raw bytes.
void PrintTo(const NamesCase& c, std::ostream* out)
{
    *out << c.what;
}

class ServiceNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ServiceNames, AreTheKeysAtTheFirstIndentationUnderServices)
{
    EXPECT_EQ(View::serviceNames(GetParam().text), GetParam().expected);
}

// Two hundred "é" written as e and a combining accent: 400 UTF-16 units, 200 characters.
QString combined(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("e\u0301");
    return text;
}

// The first line under services that is neither blank nor a comment sets the indentation, and
// deeper keys are passed over. In the list item case "- web" stands at 2, so db at 4 is skipped
// and api at 2 is taken. A reopened section measures anew: api at 4 counts although web and db
// stood at 2. Quotes go only as a matching pair, which is why "mixed' keeps both of its marks, and
// a name left empty is dropped. The length limit counts characters and not UTF-16 units, so 200
// combined letters pass with 400 units.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceNames,
    ::testing::Values(
        NamesCase {"web and db, then a volumes section",
                   "services:\n  web:\n    image: nginx\n    ports:\n      - \"80:80\"\n  db:\n    image: postgres\n"
                   "volumes:\n  data:\n    driver: local\n",
                   {"web", "db"}},
        // Counted as one space, the tab would fix the indentation at 1 and drop db.
        NamesCase {"a tab counts two spaces", "services:\n\tweb:\n\t\timage: x\n  db:\n   odd:\n", {"web", "db"}},
        NamesCase {"quoted keys", "services:\n  \"web\":\n  'db':\n  \"mixed':\n  \"\":\n  '':\n",
                   {"web", "db", "\"mixed'"}},
        NamesCase {"the name is trimmed before its quotes go", "services:\n  web  : {}\n  \" db \":\n", {"web", " db "}},
        NamesCase {"merge keys and repeats add nothing", "services:\n  <<: *base\n  web:\n  web:\n  Web:\n  <<x:\n",
                   {"web", "Web"}},
        NamesCase {"comments and blank lines keep the section open; services again reopens it",
                   "services:\n  web:\n# at column 0\n\n   # deeper\n  db:\nx-other:\n  not: 1\nservices:\n    api:\n",
                   {"web", "db", "api"}},
        NamesCase {"a list item fixes the indentation", "services:\n  - web\n    db:\n  api:\n", {"api"}},
        NamesCase {"a flow mapping gives none", "services: {web: {image: x}, db: {}}\n", {}},
        NamesCase {"an indented services key opens nothing", "  services:\n    web:\n", {}},
        NamesCase {"a key without a colon is no service", "services:\n  web\n  db:\n", {"db"}},
        NamesCase {"CR LF", "services:\r\n  web:\r\n    image: x\r\n\r\n  db:\r\n", {"web", "db"}},
        NamesCase {"every newline character ends a line", QStringLiteral("services:\u2028  web:\u0085  db:\u2029  api:\v  x:"),
                   {"web", "db", "api", "x"}},
        NamesCase {"a byte-order mark before services", QStringLiteral("\uFEFFservices:\n  web:\n"), {"web"}},
        NamesCase {"names up to 200 characters", "services:\n  " + QString(201, u'a') + ":\n  " + QString(200, u'b') + ":\n  "
                       + combined(200) + ":\n  " + combined(201) + ":\n",
                   {QString(200, u'b'), combined(200)}}));

// The keys svc0 to svc199 are expected and svc200 to svc299 are left out. The image lines between
// them stand deeper and must not use up the limit.
TEST(ServiceNamesLimit, ThreeHundredKeysGiveTheFirstTwoHundred)
{
    QString text = QStringLiteral("services:\n");
    Names first;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("svc%1").arg(i);
        text += QStringLiteral("  ") + name + QStringLiteral(":\n    image: x\n");
        if (i < 200)
            first.push_back(name);
    }
    EXPECT_EQ(View::serviceNames(text), first);
}

// Hostile files are text to the scanner: nothing is expanded, nothing is recursed into.
TEST(ServiceNamesHostile, AnAliasBombOfOneMebibyteGivesItsLiteralKeysOnly)
{
    QByteArray bomb = "x-a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    // Each level is a list of nine aliases to the level below. The list a holds 9 strings, b
    // stands for 81, and i, the ninth level, for 9 to the power of 9, or 387,420,489, if a reader
    // expanded them.
    for (char level = 'b'; level <= 'i'; ++level) {
        const char below = char(level - 1);
        bomb += QByteArray("x-") + level + ": &" + level + " [";
        for (int i = 0; i < 9; ++i)
            bomb += QByteArray(i ? ",*" : "*") + below;
        bomb += "]\n";
    }
    // An alias as the value does not stop db from being a key, while the merge key and environment
    // stand deeper than the services and give nothing.
    bomb += "services:\n  web:\n    <<: *i\n    environment: *i\n  db: *i\n  cache:\n    labels:\n";
    // The filler are list items under labels, at six spaces, so the scanner has to pass a mebibyte
    // of text after cache without finding another name.
    while (bomb.size() < View::readLimit)
        bomb += "      - *i\n      - {<<: *h, k: *g}\n";
    EXPECT_EQ(View::serviceNames(View::decode(bomb)), (Names {"web", "db", "cache"}));
}

TEST(ServiceNamesHostile, OneLineOfAMebibyteIsReadThrough)
{
    // The long key is far past 200 characters and is dropped. Finding db after it shows that the
    // scan goes on to the next line.
    const QByteArray line = "services:\n  " + QByteArray(int(View::readLimit), 'a') + ": x\n  db:\n";
    EXPECT_EQ(View::serviceNames(View::decode(line)), (Names {"db"}));
    // Without a newline at all: one line, no names.
    EXPECT_EQ(View::serviceNames(View::decode(QByteArray(int(View::readLimit), ':'))), Names {});
}

TEST(ServiceNamesHostile, NulAndInvalidUTF8BecomeReplacementCharacters)
{
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // literal is split after \xff because a hexadecimal escape takes in each hexadecimal digit
    // that follows, and the b would become part of it. The last line has no colon, so it gives no
    // name even after its cut character is replaced.
    const QByteArray bytes("services:\n  w\0b:\n  d\xff" "b:\n  \x80:\n  ok:\n  end\xc3", 41);
    const QString fffd(QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(View::serviceNames(View::decode(bytes)), (Names {"w" + fffd + "b", "d" + fffd + "b", fffd, "ok"}));
    // A character cut at the end of the prefix is replaced too.
    EXPECT_TRUE(View::decode(bytes).endsWith("end" + fffd));
}

// Random block-style files, as people write them, agree with a YAML parser.
QString randomName(std::mt19937& random)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    // A digit, hyphen or underscore can follow the first letter but not begin a name, so no name
    // reads as a number or a list item.
    static const char rest[] = "abcdefghijklmnopqrstuvwxyz0123456789-_";
    // YAML 1.1 gives these bare words another meaning than text. Python would then print true or
    // null instead of the key, and toString on such a JSON value is empty, so the comparison would
    // fail for a reason that has nothing to do with the scanner.
    static const QStringList reserved {"on", "off", "yes", "no", "true", "false", "null", "y", "n"};
    for (;;) {
        QString name(QChar(letters[random() % 26]));
        // Zero to eleven more characters, so a name has 1 to 12 and stays well below the limit of
        // 200.
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            name += QChar(rest[random() % (sizeof(rest) - 1)]);
        if (!reserved.contains(name))
            return name;
    }
}

// Builds one file from random choices, drawing from the generator it is handed, so the same seed
// gives the same files. The result stays within what a YAML parser accepts: tabs occur inside
// comments and quoted values but not as indentation, which YAML forbids.
QString randomFile(std::mt19937& random)
{
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    // Two or four spaces, used for the whole file, so that the scanner has to take the indentation
    // from the text.
    const QString unit(int(2 + 2 * (random() % 2)), u' ');
    QStringList lines;
    // Adds a blank line, a comment, both or neither. Called before each key, also the first, where
    // a comment must neither set the indentation nor, at column 0, close the section.
    const auto noise = [&](const QString& at) {
        if (chance(15))
            lines << QString();
        if (chance(15))
            lines << at + QStringLiteral("# note\twith a tab");
    };
    if (chance(50))
        lines << QStringLiteral("version: \"3.8\"");
    if (chance(40))
        lines << QStringLiteral("x-common: &common") << unit + QStringLiteral("restart: always");
    lines << (chance(30) ? QStringLiteral("services:   # the apps") : QStringLiteral("services:"));
    // One to twelve services. Short names can repeat; the parser's dictionary keeps the place of
    // the first and the scanner drops repeats, so both sides still agree.
    const int count = 1 + int(random() % 12);
    for (int i = 0; i < count; ++i) {
        noise(chance(50) ? QString() : unit);
        QString key = randomName(random);
        if (chance(15))
            key = QLatin1Char('"') + key + QLatin1Char('"');
        else if (chance(15))
            key = QLatin1Char('\'') + key + QLatin1Char('\'');
        lines << unit + key + (chance(20) ? QStringLiteral(":  # a service") : QStringLiteral(":"));
        const QString deep = unit + unit;
        lines << deep + QStringLiteral("image: ") + randomName(random) + QStringLiteral(":latest");
        if (chance(50))
            lines << deep + QStringLiteral("ports:") << deep + unit + QStringLiteral("- \"8080:80\"");
        if (chance(40)) {
            lines << deep + QStringLiteral("environment:");
            for (int k = 0; k < 3; ++k)
                lines << deep + unit + randomName(random).toUpper() + QStringLiteral(": 'value\twith tab'");
        }
        if (chance(30))
            lines << deep + QStringLiteral("command: [\"sh\", \"-c\", \"echo a: b\"]");
        // The text of a block scalar looks like a key but stands four units deep, so it must not
        // become a service.
        if (chance(20))
            lines << deep + QStringLiteral("healthcheck:") << deep + unit + QStringLiteral("test: |")
                  << deep + unit + unit + QStringLiteral("web: not a service");
    }
    // A key at column 0 ends the services, and the name below it has the same indentation as a
    // service. Taking it would mean that the section was not closed.
    if (chance(60))
        lines << QStringLiteral("volumes:") << unit + randomName(random) + QLatin1Char(':');
    if (chance(30))
        lines << QStringLiteral("networks:") << unit + QStringLiteral("default: {}");
    const QString newline = chance(25) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    return lines.join(newline) + newline;
}

TEST_F(ComposeReading, GeneratedBlockStyleFilesAgreeWithPythonYAML)
{
    // Importing the module in a run of its own tells a missing parser, which skips the test, from
    // a parser that fails on a file, which fails it.
    QProcess probe;
    probe.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import yaml")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "python3 with its yaml module (python3-yaml) is not installed";

    // A fixed seed gives the same 150 files on each run, so a failure can be repeated.
    std::mt19937 random(20261220);
    QStringList files;
    std::vector<Names> ours;
    for (int i = 0; i < 150; ++i) {
        const QString text = randomFile(random);
        files << QString::fromStdString(tree.file("f" + std::to_string(i) + ".yaml", text.toStdString()));
        ours.push_back(View::serviceNames(text));
    }
    QProcess python;
    // One process parses the whole list, which is cheaper than 150 starts. With -c, sys.argv[0] is
    // the option itself and the files begin at index 1. A Python dictionary keeps insertion order,
    // so the keys come back in the order of the file.
    python.start(QStringLiteral("python3"),
                 QStringList {QStringLiteral("-c"),
                              QStringLiteral("import json, sys, yaml\n"
                                             "print(json.dumps([list(yaml.safe_load(open(f, encoding='utf-8'))['services'])"
                                             " for f in sys.argv[1:]]))")}
                     + files);
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray theirs = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Output that is no JSON gives an empty array and is caught here, before the loop indexes into
    // it.
    ASSERT_EQ(theirs.size(), qsizetype(ours.size()));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        Names expected;
        for (const QJsonValue& name : theirs[qsizetype(i)].toArray())
            expected.push_back(name.toString());
        EXPECT_EQ(ours[i], expected) << files[qsizetype(i)].toStdString() << "\n"
                                     << test::contentsOf(files[qsizetype(i)].toStdString());
    }
}

struct FileOrderCase {
    const char* what;
    // Written in this order. Where there are several candidates the expected one comes last, so
    // taking the file created first would fail.
    std::vector<const char*> present;
    const char* expected;   // null: none
};

TEST_F(ComposeReading, TheFirstCandidateThatExistsIsRead)
{
    const FileOrderCase cases[] {
        {"compose.yml beats docker-compose.yaml", {"docker-compose.yaml", "compose.yml"}, "compose.yml"},
        {"compose.yaml beats all", {"docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml"}, "compose.yaml"},
        {"docker-compose.yaml beats docker-compose.yml", {"docker-compose.yml", "docker-compose.yaml"}, "docker-compose.yaml"},
        {"docker-compose.yml alone", {"docker-compose.yml"}, "docker-compose.yml"},
        {"other names are no compose files", {"compose.yaml.bak", "Compose.yaml", "compose.json"}, nullptr},
    };
    int index = 0;
    for (const FileOrderCase& c : cases) {
        // A folder for each case, so that files of an earlier case cannot win in a later one.
        const std::string folder = tree.folder("case" + std::to_string(index++));
        for (const char* name : c.present) {
            // Each file names itself as its one service.
            std::string service(name);
            // For example, compose.yml holds the service compose_yml. The names then show which
            // file was really read, and not just which one was reported.
            std::replace(service.begin(), service.end(), '.', '_');
            // The tree takes paths relative to its root, so the root and the slash after it are
            // cut off: with the root /tmp/t, /tmp/t/case0 becomes case0.
            tree.file(folder.substr(tree.root().size() + 1) + "/" + name, "services:\n  " + service + ":\n");
        }
        const View::Read read = readFolder(folder);
        if (!c.expected) {
            EXPECT_FALSE(read.file) << c.what;
            EXPECT_TRUE(read.names.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(read.file) << c.what;
        EXPECT_EQ(read.file->lastPathComponent(), c.expected) << c.what;
        std::string service(c.expected);
        std::replace(service.begin(), service.end(), '.', '_');
        EXPECT_EQ(read.names, Names {QString::fromStdString(service)}) << c.what;
    }
}

// A FIFO nobody writes to, a link to an endless device, a folder: found, not read, no hang.
TEST_F(ComposeReading, WhatIsNoRegularFileCountsAsAFileWithoutNames)
{
    for (test::HostileFile kind : {test::HostileFile::fifo, test::HostileFile::zeroLink}) {
        const std::string folder = tree.folder(std::string("hostile-") + test::nameOf(kind));
        ASSERT_TRUE(test::plant(kind, folder + "/compose.yaml"));
        // readNow is called directly, without the task around it. A blocking open of a FIFO for
        // reading waits until a writer comes, so the read must not get that far.
        const View::Read read = test::promptly([&] {
            return View::readNow(URL::fileURL(folder, true), {}, {}, {}, {});
        });
        ASSERT_TRUE(read.file) << test::nameOf(kind);
        EXPECT_EQ(read.file->lastPathComponent(), "compose.yaml");
        EXPECT_TRUE(read.names.empty()) << test::nameOf(kind);
    }
    // This makes a directory that bears a candidate's name; the folder read is its parent.
    const std::string folder = tree.folder("folder/compose.yaml");
    const View::Read read = readFolder(tree.path("folder"));
    ASSERT_TRUE(read.file);
    EXPECT_TRUE(read.names.empty());
    // And the card still shows: a project of the folder's name without services.
    const std::optional<View::Shown> shown = View::compose(URL::fileURL(tree.path("folder"), true), read, ContainerStore());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->project, "folder");
    EXPECT_TRUE(shown->services.empty());
    (void)folder;
}

TEST_F(ComposeReading, ALongerFileIsJudgedByItsFirstMebibyteAndAByteOrderMarkIsDropped)
{
    std::string text = "\xEF\xBB\xBFservices:\n  web:\n";
    // The filler is comments, so cutting the last one short below cannot add a name or close the
    // section.
    while (text.size() < std::size_t(View::readLimit) - 3)
        text += "    # filler\n";
    // Three bytes are left before the limit. The newline appended next takes one and the
    // indentation of db the other two, so the prefix ends just before the d.
    text.resize(std::size_t(View::readLimit) - 3);
    text += "\n  db:\n  late:\n";
    tree.file("long/compose.yaml", text);
    // "  db:" begins at byte 1,048,575: only its first bytes are in the prefix, without a colon.
    EXPECT_EQ(readFolder(tree.path("long")).names, (Names {"web"}));
}

TEST_F(ComposeReading, AnUnchangedFileIsServedFromTheCacheAndSizeOrInodeTellAChange)
{
    const std::string file = tree.file("app/compose.yaml", "services:\n  web:\n");
    // The cache is keyed by the path as the URL spells it, so the key is built the same way here
    // and not taken from the tree.
    const std::string path = URL::fileURL(tree.path("app"), true).appendingPathComponent("compose.yaml").path();
    const View::Read first = readFolder(tree.path("app"));
    ASSERT_TRUE(first.modified);
    EXPECT_EQ(first.names, Names {"web"});

    // The stored names answer while the stamp is the same: the file is not read.
    EXPECT_EQ(readFolder(tree.path("app"), {}, {{path, {first.modified, {"remembered"}}}}).names, Names {"remembered"});
    // A stamp of another time is read again.
    View::Stamp older = *first.modified;
    older.seconds -= 10;
    EXPECT_EQ(readFolder(tree.path("app"), {}, {{path, {older, {"remembered"}}}}).names, Names {"web"});
    // No stamp on one side only is a change.
    EXPECT_EQ(readFolder(tree.path("app"), {}, {{path, {std::nullopt, {"remembered"}}}}).names, Names {"web"});

    // Saved again within the same clock tick: the time is the same, the size is not.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    tree.file("app/compose.yaml", "services:\n  web:\n  db:\n");
    // Both times are put back as they were, which leaves the size as the sign of the change that
    // this step looks at.
    const timespec times[2] {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    View::Read same = readFolder(tree.path("app"), {}, {{path, {first.modified, {"remembered"}}}});
    ASSERT_TRUE(same.modified);
    EXPECT_EQ(same.modified->seconds, first.modified->seconds);
    EXPECT_EQ(same.modified->nanoseconds, first.modified->nanoseconds);
    EXPECT_EQ(same.names, (Names {"web", "db"}));

    // Replaced by another file of the same size and time: the inode tells.
    const std::string other = tree.file("other.yaml", "services:\n  api:\n  db:\n");
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    // Both files exist until the rename, so their inodes must differ. The name web gave way to
    // api, also three letters, which keeps the size equal.
    ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
    View::Read replaced = readFolder(tree.path("app"), {}, {{path, {same.modified, {"remembered"}}}});
    ASSERT_TRUE(replaced.modified);
    EXPECT_EQ(replaced.modified->size, same.modified->size);
    EXPECT_EQ(replaced.names, (Names {"api", "db"}));
}

// Makes a container with compose labels. Without a directory the label is absent, which is not the
// same as an empty or relative one.
ContainerInfo member(const QString& name, const QString& service, const std::optional<QString>& directory,
                     ContainerInfo::State state = ContainerInfo::State::exited, const QString& project = "shop")
{
    ContainerInfo info;
    // Counts through the whole run, so each container gets an id of its own: the first ends in 1
    // and is filled up with zeros to 64 digits.
    static int next = 0;
    info.id = QString::number(++next).rightJustified(64, u'0');
    info.name = name;
    info.state = state;
    info.compose = ComposeLabels {project, service, directory};
    return info;
}

TEST_F(ComposeReading, ContainersMatchWhenTheirAbsoluteWorkingDirectoryResolvesToTheFolder)
{
    const std::string real = tree.folder("real/shop");
    // The link stands for the parent folder, so link/shop and real/shop are two spellings of one
    // place.
    tree.symlink("link", "real");
    const QString root = QString::fromStdString(tree.root());
    const QString viaLink = root + "/link/shop";
    // Three spellings are in play: through the link, with dots and a trailing slash, and the
    // parent folder, which resolves to a place of its own and must not match.
    const QString viaDots = root + "/real/./shop/../shop/";
    const QString other = root + "/real";
    const ContainerInfo web2 = member("shop-web-2", "web", viaLink);
    ContainerStore store(std::nullopt,
                         {web2, member("shop-web-10", "web", viaDots),
                          member("shop-db-1", "db", viaLink, ContainerInfo::State::running),
                          member("elsewhere-1", "api", other, ContainerInfo::State::running, "elsewhere"),
                          member("rel-1", "rel", QStringLiteral("shop")), member("bare-1", "bare", std::nullopt)},
                         {{web2.id, ContainerAction::stop}});

    const URL folder = URL::fileURL(tree.path("link/shop"), true);
    const View::Inputs inputs = View::inputs(folder, store);
    // A label that is not absolute would be taken against this program's own folder: never asked.
    EXPECT_EQ(inputs.directories, (std::set<QString> {viaLink, viaDots, other}));
    // The real path of the folder itself is found as well, since compose has to compare resolved
    // labels with a resolved folder.
    View::Read read = test::runTask(View::read(folder, inputs.directories, inputs.resolved, inputs.cached));
    EXPECT_EQ(read.real, real);
    EXPECT_EQ(read.resolved.at(viaLink), real);
    EXPECT_EQ(read.resolved.at(viaDots), real);
    EXPECT_FALSE(read.file);

    // Even a relative label the read was somehow given does not match.
    read.resolved[QStringLiteral("shop")] = real;
    const std::optional<View::Shown> shown = View::compose(folder, read, store);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->project, "shop");
    // The containers rel and bare carry the project shop too, yet are left out: the directory
    // decides and not the project's name.
    ASSERT_EQ(shown->services.size(), 2u);
    EXPECT_EQ(shown->services[0].name, "web");
    // Plain order: web-10 before web-2.
    ASSERT_EQ(shown->services[0].containers.size(), 2u);
    EXPECT_EQ(shown->services[0].containers[0].name, "shop-web-10");
    EXPECT_EQ(shown->services[0].containers[1].name, "shop-web-2");
    EXPECT_EQ(shown->services[1].name, "db");
    EXPECT_EQ(shown->busy, std::vector<QString> {web2.id});
}

TEST_F(ComposeReading, TheFilesNamesComeFirstThenTheContainersServicesAndBusyIdsInStoreOrder)
{
    tree.file("app/compose.yaml", "services:\n  db:\n  web:\n  worker:\n");
    const QString label = QString::fromStdString(tree.path("app"));
    const ContainerInfo web = member("app-web-1", "web", label, ContainerInfo::State::running, "app");
    const ContainerInfo extra = member("app-extra-1", "extra", label, ContainerInfo::State::exited, "app");
    const ContainerInfo db = member("app-db-1", "db", label, ContainerInfo::State::running, "app");
    // The store lists web, extra and db, while the file lists db, web and worker. The two orders
    // differ, so the expected names show that the file's order leads and extra is appended.
    ContainerStore store(std::nullopt, {web, extra, db}, {{db.id, ContainerAction::stop}, {web.id, ContainerAction::restart}});
    const URL folder = URL::fileURL(label, true);
    const View::Inputs inputs = View::inputs(folder, store);
    const View::Read read = test::runTask(View::read(folder, inputs.directories, inputs.resolved, inputs.cached));
    const std::optional<View::Shown> shown = View::compose(folder, read, store);
    ASSERT_TRUE(shown);
    std::vector<QString> names;
    for (const View::Service& service : shown->services)
        names.push_back(service.name);
    EXPECT_EQ(names, (Names {"db", "web", "worker", "extra"}));
    // The worker service has no container and still appears, because the file names it.
    EXPECT_TRUE(shown->services[2].containers.empty());
    EXPECT_EQ(shown->services[0].containers, std::vector<ContainerInfo> {db});
    EXPECT_EQ(shown->busy, (std::vector<QString> {web.id, db.id}));

    // Neither a file nor a container: no project.
    const std::string empty = tree.folder("empty");
    // The store still holds three containers, but their directory is another folder, so they do
    // not make a project here.
    EXPECT_FALSE(View::compose(URL::fileURL(empty, true), readFolder(empty, inputs.directories), store));
}

// A label on a dead mount: resolved by one thread at a time, given up on for a read after the
// limit, and matched once it answers.
TEST_F(ComposeReading, AStalledWorkingDirectoryIsAskedOnceAtATimeAndMatchesNothingMeanwhile)
{
    const std::string folder = tree.folder("app");
    const QString stalled = QStringLiteral("/vf-test/dead-mount/app");
    const QString fine = QString::fromStdString(folder);
    // Holds the resolver back until the test opens it. The counter is atomic because the test
    // reads it while a resolver may be running on another thread.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> asked {0};
    };
    // Shared with the resolver, which can still be waiting after the read that asked it has given
    // up.
    auto gate = std::make_shared<Gate>();
    View::Resolving resolving;
    // Short, so that a read that gives up costs the test about a tenth of a second.
    resolving.limit = 100ms;
    resolving.resolve = [gate, folder](const std::string& path) {
        if (path != "/vf-test/dead-mount/app")
            return path;
        // Counted before the wait, so a call that is still stuck is included.
        ++gate->asked;
        std::unique_lock lock(gate->mutex);
        // The predicate makes the wait return at once if the gate is already open, and go on after
        // a spurious wake-up.
        gate->opened.wait(lock, [&] { return gate->open; });
        return folder;
    };
    // Passes no resolved directories, so the stalled label is wanted again on each call instead of
    // being answered from an earlier result.
    const auto readOnce = [&] {
        return test::runTask(View::read(URL::fileURL(folder, true), {stalled, fine}, {}, {}, resolving));
    };
    const View::Read first = readOnce();
    EXPECT_FALSE(first.resolved.contains(stalled));
    // The stalled label does not keep the other from being answered in the same read.
    EXPECT_EQ(first.resolved.at(fine), folder);
    const View::Read second = readOnce();
    EXPECT_FALSE(second.resolved.contains(stalled));
    // Two reads wanted the label but the resolver ran once: while the first call is waiting, no
    // second one is started.
    EXPECT_EQ(gate->asked.load(), 1);

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    // Reads again and again, since the answer comes from another thread and the first read after
    // the opening may still miss it.
    ASSERT_TRUE(test::waitUntil([&] { return readOnce().resolved.contains(stalled); }));
    // The call that was waiting is one; a read after it has ended may ask once more.
    EXPECT_LE(gate->asked.load(), 2);
    // Waits for the resolver threads to end, so that none runs on into the next test.
    EXPECT_TRUE(OwnThread::settle(10s));
}

TEST_F(ComposeReading, RememberingMergesAndEmptiesTheCachesPastTheirLimits)
{
    View::Read read;
    read.resolved = {{"/a", "/real/a"}};
    View::remember(read);
    EXPECT_EQ(View::resolvedCache, (std::map<QString, std::string> {{"/a", "/real/a"}}));
    // Without a file the names cache stays as it was.
    View::servicesCache["/kept/compose.yaml"] = {std::nullopt, {"kept"}};
    View::remember(read);
    EXPECT_EQ(View::servicesCache.size(), 1u);

    // With /a from above that makes 502 entries, and the names cache below reaches 202 with the
    // kept one.
    for (int i = 0; i < 501; ++i)
        View::resolvedCache[QStringLiteral("/d%1").arg(i)] = "/x";
    for (int i = 0; i < 201; ++i)
        View::servicesCache["/f" + std::to_string(i)] = {};
    read.resolved = {{"/a", "/moved/a"}};
    read.file = URL::fileURL("/p/compose.yaml");
    read.modified = View::Stamp {1, 2, 3, 4};
    read.names = {"web"};
    View::remember(read);
    // The new entries are what remains. The caches are therefore emptied before the read is
    // merged, or its own result would be lost as well.
    EXPECT_EQ(View::resolvedCache, (std::map<QString, std::string> {{"/a", "/moved/a"}}));
    EXPECT_EQ(View::servicesCache,
              (std::map<std::string, View::Cached> {{"/p/compose.yaml", {View::Stamp {1, 2, 3, 4}, {"web"}}}}));

    // At the limit itself nothing is emptied; a later value wins.
    for (int i = 0; i < 499; ++i)
        View::resolvedCache[QStringLiteral("/e%1").arg(i)] = "/x";
    // The 499 new entries and /a make exactly 500.
    ASSERT_EQ(View::resolvedCache.size(), 500u);
    read.resolved = {{"/a", "/again/a"}};
    View::remember(read);
    // The key /a is there already, so its value is replaced and the size stays the same.
    EXPECT_EQ(View::resolvedCache.size(), 500u);
    EXPECT_EQ(View::resolvedCache.at("/a"), "/again/a");
}

// The inputs carry the cached entries of the folder's four candidates and of the labels only.
TEST_F(ComposeReading, TheInputsCopyOnlyTheEntriesOfThisReadFromTheCaches)
{
    const URL folder = URL::fileURL("/w/app", true);
    // Of these three, only the first is a candidate name in the folder asked for. The last one's
    // folder merely begins with the same letters.
    View::servicesCache["/w/app/compose.yml"] = {std::nullopt, {"a"}};
    View::servicesCache["/w/app/other.yml"] = {std::nullopt, {"b"}};
    View::servicesCache["/w/app2/compose.yaml"] = {std::nullopt, {"c"}};
    View::resolvedCache["/w/app"] = "/w/app";
    View::resolvedCache["/w/unused"] = "/w/unused";
    ContainerStore store(std::nullopt, {member("x-1", "x", QStringLiteral("/w/app"))});
    const View::Inputs inputs = View::inputs(folder, store);
    // The three candidates without an entry are not added as empty ones.
    EXPECT_EQ(inputs.cached, (std::map<std::string, View::Cached> {{"/w/app/compose.yml", {std::nullopt, {"a"}}}}));
    EXPECT_EQ(inputs.resolved, (std::map<QString, std::string> {{"/w/app", "/w/app"}}));
}

} // namespace
} // namespace vf
