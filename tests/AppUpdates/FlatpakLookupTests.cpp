/*
 * Follows a lookup of Flatpak updates from the tool's tab-separated lines to the Answers a caller
 * gets: the listings found and one sentence for what failed. FakeFlatpak puts a script in the
 * tool's place through the settings' searchPath and has it log its arguments, so the tests can
 * check both the result and what was asked. Failures are expected as fixed sentences for the user,
 * not as the tool's own message.
 */
#include "AppUpdates/FlatpakLookup.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using FlatpakLookup::Listing;

// Read as UTF-8 because of the curly apostrophe. A tool that fails and a tool that isn't found
// both lead to this sentence.
const QString kUnreachable = QString::fromUtf8("Its update server couldn’t be reached.");

TEST(FlatpakLookup, AnswersAreReadColumnByColumn)
{
    // The first column becomes the key and the other three the Listing. A missing version leaves
    // two tabs in a row, which must give an empty field; dropping it would move stable into the
    // version's place. The blank last line is passed over, while a line with three or five columns
    // spoils the whole answer.
    EXPECT_EQ(FlatpakLookup::parse("org.example.App\t2.0\tstable\tflathub\n"
                                   "org.example.Plain\t\tstable\tflathub\n"
                                   "\n"),
              (std::optional<std::map<QString, Listing>>({{QStringLiteral("org.example.App"), {"2.0", "stable", "flathub"}},
                                                           {QStringLiteral("org.example.Plain"), {"", "stable", "flathub"}}})));
    EXPECT_EQ(FlatpakLookup::parse(""), (std::optional<std::map<QString, Listing>>(std::map<QString, Listing> {})));
    // Output meant for a terminal, or of another version of the tool, is not taken for an answer.
    for (const char* foreign : {"Application ID   Version  Branch  Origin\n", "org.example.App\t2.0\tstable\n",
                                "org.example.App\t2.0\tstable\tflathub\textra\n"})
        EXPECT_EQ(FlatpakLookup::parse(foreign), std::nullopt) << foreign;
}

// A stand-in flatpak first on the tool's PATH: the user's installation lists updates, the
// system's fails; each run writes down its arguments.
class FakeFlatpak : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is appended to, so it gains one line per run. The user's list also holds an
        // application nobody asked about, and the system's run writes to the error output and
        // exits with 1.
        const std::string script = tree.file(
            "bin/flatpak",
            "#!/bin/sh\n"
            "echo \"$@\" >> \"" + tree.path("runs.txt") + "\"\n"
            "case \"$1\" in\n"
            "  --user) printf 'org.example.App\\t2.0\\tstable\\tflathub\\norg.example.Unasked\\t9\\tstable\\tflathub\\n' ;;\n"
            "  --system) echo 'error: Unable to load summary from remote flathub' >&2; exit 1 ;;\n"
            "esac\n");
        ::chmod(script.c_str(), 0755);
        settings.searchPath = tree.path("bin") + ":/usr/bin:/bin";
    }

    // Fills in just the source, which is enough for a lookup to pick out the application's ID.
    static InstalledApp flatpak(const char* id)
    {
        InstalledApp app;
        app.source = InstalledApp::Source::flatpak(QString::fromLatin1(id));
        return app;
    }

    test::TempTree tree;
    FlatpakLookup::Settings settings;
};

TEST_F(FakeFlatpak, TheUsersListingsAreKeptBesideTheSystemsFailure)
{
    InstalledApp packaged;
    packaged.source = InstalledApp::Source::systemPackage("demo");
    // The same application is asked for twice, one has no update listed and one comes from a
    // package. Of these a single listing remains: the duplicate merges, the quiet one is absent,
    // and the tool's unasked extra is dropped. The failure of one installation doesn't discard
    // what the other found.
    const FlatpakLookup::Answers answers = test::runTask(FlatpakLookup::lookUp(
        {flatpak("org.example.App"), packaged, flatpak("org.example.Quiet"), flatpak("org.example.App")}, settings));
    EXPECT_EQ(answers.listings,
              (std::map<QString, Listing> {{QStringLiteral("org.example.App"), {"2.0", "stable", "flathub"}}}));
    EXPECT_EQ(answers.failure, kUnreachable);
    // One question per installation for all the applications.
    EXPECT_EQ(test::contentsOf(tree.path("runs.txt")),
              "--user remote-ls --updates --app --columns=application,version,branch,origin\n"
              "--system remote-ls --updates --app --columns=application,version,branch,origin\n");
}

TEST_F(FakeFlatpak, WithoutFlatpakApplicationsNothingIsAsked)
{
    InstalledApp packaged;
    packaged.source = InstalledApp::Source::systemPackage("demo");
    // Equal to a default Answers, so having nothing to ask is no failure either. The log's absence
    // then shows that the script never ran.
    EXPECT_EQ(test::runTask(FlatpakLookup::lookUp({packaged}, settings)), FlatpakLookup::Answers {});
    EXPECT_NE(::access(tree.path("runs.txt").c_str(), F_OK), 0);
}

TEST_F(FakeFlatpak, AnInstallationThatDoesNotAnswerInTimeSaysSo)
{
    // Replaces the script from SetUp. Through exec the sleep takes over the shell's process, so
    // ending that process ends the sleep and leaves no child behind.
    const std::string script = tree.file("bin/flatpak", "#!/bin/sh\nexec sleep 30\n");
    ::chmod(script.c_str(), 0755);
    // Far below the script's 30 seconds, so the limit is what ends the wait.
    settings.timeout = std::chrono::seconds(1);
    // Called with IDs instead of applications, the lookup returns its answers directly, with no
    // task to run.
    const FlatpakLookup::Answers answers = FlatpakLookup::lookUp({QStringLiteral("org.example.App")}, settings);
    EXPECT_TRUE(answers.listings.empty());
    EXPECT_EQ(answers.failure, QString::fromUtf8("Its update server didn’t answer in time."));
}

TEST(FlatpakLookup, NoToolMeansTheServersCouldNotBeReached)
{
    FlatpakLookup::Settings nowhere;
    // The search path names no real folder, so the tool isn't found even on a machine that has
    // Flatpak.
    nowhere.searchPath = "/nonexistent";
    EXPECT_EQ(FlatpakLookup::lookUp({QStringLiteral("org.example.App")}, nowhere).failure, kUnreachable);
}

} // namespace
} // namespace vf
