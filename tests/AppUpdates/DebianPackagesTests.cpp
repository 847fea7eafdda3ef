/*
 * Exercises DebianPackages at three depths: on literal strings, against the dpkg and apt tools of
 * the machine, and against a shell script that plays dpkg-query. The tests on real tools are
 * skipped where the tool is absent. Where the lookups search is decided by a Settings value, which
 * a fixture must have filled before it is handed over: makeAptRepository does so for the apt test,
 * FakeDpkg's SetUp for the scripted ones. The answers then go through the same steps as in use,
 * from a tool's lines to owners, versions and InstalledApp values.
 */
#include "AppUpdates/AppUpdateCheck.h"
#include "AppUpdates/DebianPackages.h"

#include "AptRepository.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using Policy = DebianPackages::Policy;

// X_OK asks about execution by this process, so a file that is missing and one that may not be run
// both count as no tool.
bool hasTool(const char* path)
{
    return ::access(path, X_OK) == 0;
}

// dpkg itself is the oracle of the order.
TEST(DebianPackages, VersionsCompareAsDpkgComparesThem)
{
    if (!hasTool("/usr/bin/dpkg"))
        GTEST_SKIP() << "no dpkg to compare with";
    // Chosen so that comparing the text alone would go wrong. In 2.10 against 2.9 the digits are
    // read as numbers, 10 above 9, though the character 1 sorts before 9; 1:0.1 beats 2.0 because
    // its epoch 1 outranks the absent one, which counts as 0; and a tilde sorts before the end of
    // the string, so 1.0~rc1 comes before 1.0.
    const std::pair<const char*, const char*> pairs[] = {
        {"1.0~rc1", "1.0"},       {"1:0.1", "2.0"},          {"1.0-1", "1.0-1+b1"},   {"1:1.0~rc1-1", "1:1.0-2"},
        {"1.0", "1.0"},           {"1.0", "1.0-0"},          {"1.0", "1.00"},         {"1.0a", "1.0+"},
        {"1.0~~", "1.0~"},        {"1.0~", "1.0"},           {"1.0", "1.0.1"},        {"2.10", "2.9"},
        {"0:1.2", "1.2"},         {"1.2-3-4", "1.2-3"},      {"7.4.052-1", "7.4.52-1"}, {"1.0.0~beta1+dfsg-2", "1.0.0-1"},
        {"10:1", "9:99"},         {"1.0-1ubuntu1", "1.0-1"}, {"2.0a", "2.0b"},        {"1.0.", "1.0"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(std::string(a) + " vs " + b);
        // Just the sign of the answer is compared, never its size. For 1.0 and 1.0-0 dpkg denies
        // both lt and gt, so the order has to be exactly 0.
        const std::optional<int> order = DebianPackages::compareVersions(a, b);
        ASSERT_TRUE(order);
        // dpkg answers through its exit status, 0 when the relation holds.
        const bool less = test::runProgram({"dpkg", "--compare-versions", a, "lt", b}).status == 0;
        const bool greater = test::runProgram({"dpkg", "--compare-versions", a, "gt", b}).status == 0;
        EXPECT_EQ(*order < 0, less);
        EXPECT_EQ(*order > 0, greater);
        // Swapping the arguments has to flip the sign: b comes before a exactly when dpkg calls a
        // the greater.
        const std::optional<int> reverse = DebianPackages::compareVersions(b, a);
        EXPECT_EQ(reverse && *reverse < 0, greater);
    }
    // A malformed version gives no order at all rather than a guessed one: here a first character
    // that is no digit, an epoch with nothing after it or none before its colon, an epoch that is
    // no number, a space inside, and a revision with no version before it.
    for (const char* malformed : {"", "a1.0", "1:", ":1.0", "x:1.0", "1.0 2", "1:-1"})
        EXPECT_EQ(DebianPackages::compareVersions(malformed, "1.0"), std::nullopt) << malformed;
}

TEST(DebianPackages, PolicyAnswersAreReadPackageByPackage)
{
    // Colons play two parts here: one ends a package's heading, others belong to an architecture
    // or an epoch. The heading libdemo1:amd64: must lose its last colon alone, and the value
    // 1:1.0-2 must keep its own. The version table below the candidate adds nothing to the result.
    const std::string output = "demo-viewer:\n"
                               "  Installed: 1:1.0~rc1-1\n"
                               "  Candidate: 1:1.0-2\n"
                               "  Version table:\n"
                               "     1:1.0-2 500\n"
                               "        500 file:/repo ./ Packages\n"
                               "libdemo1:amd64:\n"
                               "  Installed: (none)\n"
                               "  Candidate: 2.0-1\n";
    const std::optional<std::map<std::string, Policy>> read = DebianPackages::parsePolicies(output);
    ASSERT_TRUE(read);
    // The word (none) becomes an empty optional, so a package that is known but not installed
    // can't be mistaken for one with a version of that name.
    EXPECT_EQ(*read, (std::map<std::string, Policy> {{"demo-viewer", {"1:1.0~rc1-1", "1:1.0-2"}},
                                                     {"libdemo1:amd64", {std::nullopt, "2.0-1"}}}));
    EXPECT_EQ(DebianPackages::parsePolicies(""), (std::map<std::string, Policy> {}));
    // A translated or otherwise foreign answer is not taken for one.
    EXPECT_EQ(DebianPackages::parsePolicies("  Installiert: 1.0\n"), std::nullopt);
}

// A fixture repository read by the real apt: the candidate comes from its lists, the installed
// version from its status file, and nothing leaves the machine.
TEST(DebianPackages, PoliciesComeFromTheLocalPackageLists)
{
    if (!hasTool("/usr/bin/apt-get") || !hasTool("/usr/bin/apt-cache"))
        GTEST_SKIP() << "no apt";
    test::TempTree tree;
    DebianPackages::Settings settings;
    // A fatal failure inside a helper ends the helper, not its caller. Without this wrapper the
    // test would go on with settings that were filled halfway.
    ASSERT_NO_FATAL_FAILURE(test::makeAptRepository(tree, settings));

    const std::optional<std::map<std::string, Policy>> found
        = DebianPackages::policies({"demo-viewer", "same-viewer", "no-such-package"}, settings);
    ASSERT_TRUE(found);
    // A package apt knows nothing of is left out of the map instead of getting an empty policy.
    EXPECT_EQ(*found, (std::map<std::string, Policy> {{"demo-viewer", {"1:1.0~rc1-1", "1:1.0-2"}},
                                                      {"same-viewer", {"2.0-1", "2.0-1"}}}));
    // An empty optional compares less than any number and unequal to 0, so both this line and the
    // next also fail if a version can't be read.
    EXPECT_GT(DebianPackages::compareVersions(*found->at("demo-viewer").candidate, *found->at("demo-viewer").installed), 0);
    EXPECT_EQ(DebianPackages::compareVersions(*found->at("same-viewer").candidate, *found->at("same-viewer").installed), 0);
}

// A stand-in dpkg-query first on the tools' PATH: it answers for the demo entry, speaks of
// diversions and of a path that only ends like an asked one, and writes down how it was run.
class FakeDpkg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With -S the script skips two arguments and takes the rest as paths; it ends with status
        // 1 even after naming an owner, so the status can't be used to throw the output away.
        // Otherwise it skips three arguments and prints versions: the demo one with a leading
        // space and a control character, then demo-common's whether asked or not. The environment
        // file is overwritten by each run and so tells of the last one.
        const std::string script = tree.file(
            "bin/dpkg-query",
            "#!/bin/sh\n"
            "env > \"" + tree.path("env.txt") + "\"\n"
            "if [ \"$1\" = -S ]; then\n"
            "  shift 2\n"
            "  for p in \"$@\"; do\n"
            "    case \"$p\" in\n"
            "      */demo-viewer.desktop) echo \"demo-viewer, demo-common: $p\" ;;\n"
            "      */diverted.desktop) echo \"diversion by other from: $p\"; echo \"diversion by other to: $p.real\" ;;\n"
            "      *) echo \"dpkg-query: no path found matching pattern $p\" >&2 ;;\n"
            "    esac\n"
            "  done\n"
            "  echo \"decoy: /elsewhere$1\"\n"
            "  exit 1\n"
            "fi\n"
            "shift 3\n"
            "for p in \"$@\"; do [ \"$p\" = demo-viewer ] && printf 'demo-viewer\\t 1:1.0~rc1-1\\001\\n'; done\n"
            "printf 'demo-common\\t9\\n'\n");
        ::chmod(script.c_str(), 0755);
        // The script's folder must come first to win over a real dpkg-query; the system folders
        // stay because the script itself calls env.
        settings.searchPath = tree.path("bin") + ":/usr/bin:/bin";
    }

    // A fixture object is made anew for each test, so no script or environment file is carried
    // from one to the next.
    test::TempTree tree;
    DebianPackages::Settings settings;
};

TEST_F(FakeDpkg, OnlyLinesNamingTheAskedPathExactlyGiveItsPackage)
{
    const std::string owned = tree.file("share/applications/demo-viewer.desktop", "x");
    const std::string diverted = tree.file("share/applications/diverted.desktop", "x");
    const std::string loose = tree.file("share/applications/loose.desktop", "x");
    // Set here so that its absence from the tool's environment below shows it was taken out, not
    // that this machine never had it.
    test::ScopedVariable language("LANGUAGE", std::string("de"));
    // Of the two packages sharing the entry, the first named is taken. The decoy line ends like
    // the first path the tool was given, so matching by ending would hand that path to the package
    // decoy; the diversion lines end in an asked path too, yet name no package.
    EXPECT_EQ(DebianPackages::owners({loose, owned, diverted}, settings),
              (std::map<std::string, std::string> {{owned, "demo-viewer"}}));
    const std::string environment = test::contentsOf(tree.path("env.txt"));
    EXPECT_NE(environment.find("LC_ALL=C\n"), std::string::npos);
    EXPECT_NE(environment.find("PATH=" + settings.searchPath + "\n"), std::string::npos);
    EXPECT_EQ(environment.find("LANGUAGE="), std::string::npos);
}

TEST_F(FakeDpkg, EntriesOfAPackageAreUpdatedWithTheSystem)
{
    // The AppImage runtime sets this variable for what it starts, so a test run launched that way
    // would otherwise bring it along.
    test::ScopedVariable appImage("APPIMAGE", std::nullopt);
    const std::string owned = tree.file("share/applications/demo-viewer.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Demo Viewer\nExec=demo-viewer\n");
    const std::string loose = tree.file("share/applications/loose.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Loose\nExec=loose\n");
    const std::vector<InstalledApp> apps
        = test::runTask(AppUpdateCheck::read({URL::fileURL(owned), URL::fileURL(loose)}, settings));
    ASSERT_EQ(apps.size(), 2u);
    // The answers keep the order of the URLs asked for, which is why they can be checked by index.
    EXPECT_EQ(apps[0].source, InstalledApp::Source::systemPackage("demo-viewer"));
    // The version as the package tool gives it, made fit to show.
    EXPECT_EQ(apps[0].version, QStringLiteral("1:1.0~rc1-1"));
    // An entry no package owns falls back to this source and gets no version, even though the
    // script volunteers one for demo-common.
    EXPECT_EQ(apps[1].source, InstalledApp::Source::itself(false));
    EXPECT_EQ(apps[1].version, std::nullopt);
}

// Any Debian machine: dpkg owns its own program.
TEST(DebianPackages, TheRealDpkgQueryNamesTheOwnerOfAFile)
{
    if (!hasTool("/usr/bin/dpkg-query"))
        GTEST_SKIP() << "no dpkg-query";
    // Run with the default settings, thus on the machine's own tool. The path nobody owns is
    // simply missing from the map and doesn't cost the other its answer.
    EXPECT_EQ(DebianPackages::owners({"/usr/bin/dpkg", "/no/such/file"}),
              (std::map<std::string, std::string> {{"/usr/bin/dpkg", "dpkg"}}));
}

} // namespace
} // namespace vf
