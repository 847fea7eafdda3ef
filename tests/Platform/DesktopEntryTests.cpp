/*
 * Follows a desktop entry from text to running program: splitting the Exec line, expanding its
 * field codes for a list of files, parsing the file for a locale, and starting the result. Each
 * stage is tested on its own with tables in which std::nullopt means the line is refused as a
 * whole. File names full of shell syntax run through the tests, because arguments have to reach
 * the program as plain strings. The launch tests then start a real script and read back what it
 * was given.
 */
#include "Platform/DesktopEntry.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Fills in the fields that %i, %c and %k stand for, so a test needs to supply only the Exec line.
DesktopEntry entryWithExec(const QString& exec)
{
    DesktopEntry entry;
    entry.name = QStringLiteral("Viewer");
    entry.icon = QStringLiteral("viewer-icon");
    entry.exec = exec;
    entry.file = "/apps/viewer.desktop";
    return entry;
}

TEST(DesktopEntry, ExecLinesSplitByTheEntryQuotingRules)
{
    using Word = DesktopEntry::Word;
    struct Case {
        const char* exec;
        std::optional<std::vector<Word>> words;
    };
    // The flag says whether any part of the word was quoted. pre"quoted part"post is one word and
    // is flagged as a whole; the expansion needs this to refuse a file code that stands in quotes.
    // An empty pair of quotes still makes a word.
    const Case cases[] {
        {"app %f", std::vector<Word> {{"app", false}, {"%f", false}}},
        {"  app   -x\t%U ", std::vector<Word> {{"app", false}, {"-x", false}, {"%U", false}}},
        {R"("/opt/My App/app" --x %F)", std::vector<Word> {{"/opt/My App/app", true}, {"--x", false}, {"%F", false}}},
        {R"(app "say \"hi\" \$HOME \\ \`x\`")", std::vector<Word> {{"app", false}, {R"(say "hi" $HOME \ `x`)", true}}},
        {R"(app pre"quoted part"post)", std::vector<Word> {{"app", false}, {"prequoted partpost", true}}},
        {R"(app "")", std::vector<Word> {{"app", false}, {"", true}}},
        // Unterminated quotes, escapes the rules do not know, and what only a shell would read.
        {R"(app "open)", std::nullopt},
        {R"(app "\q")", std::nullopt},
        {R"(app "ends\)", std::nullopt},
        {"app 'single quoted'", std::nullopt},
        {"app $(touch pwned)", std::nullopt},
        {"app `touch pwned`", std::nullopt},
        {R"(app a\ b)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::splitExec(QString::fromUtf8(c.exec)), c.words) << c.exec;
}

TEST(DesktopEntry, FieldCodesExpandToOneArgumentPerFileAndNeverIntoQuotes)
{
    // Two of the three names are shell commands in disguise. They have to come out whole, each as
    // one argument.
    const std::vector<URL> files {URL::fileURL("/t/one.txt"), URL::fileURL("/t/$(touch pwned)"),
                                  URL::fileURL("/t/a; rm x")};
    // Each inner list of `lines` is one start of the program. A list code gives one start with all
    // files; a single code gives one start per file.
    struct Case {
        const char* exec;
        std::optional<Lines> lines;
    };
    // With three files, %F makes one line and %f makes three. URLs encode the space as %20 but
    // leave $, ( and ; as they are. %i turns into two arguments, --icon and the name, and %%
    // becomes a percent sign, which is allowed in quotes too.
    const Case cases[] {
        {"app %F", Lines {{"app", "/t/one.txt", "/t/$(touch pwned)", "/t/a; rm x"}}},
        {"app -- %f", Lines {{"app", "--", "/t/one.txt"}, {"app", "--", "/t/$(touch pwned)"}, {"app", "--", "/t/a; rm x"}}},
        {"app %U",
         Lines {{"app", "file:///t/one.txt", "file:///t/$(touch%20pwned)", "file:///t/a;%20rm%20x"}}},
        {"app --open=%u",
         Lines {{"app", "--open=file:///t/one.txt"}, {"app", "--open=file:///t/$(touch%20pwned)"},
                {"app", "--open=file:///t/a;%20rm%20x"}}},
        // Without a file code the files follow.
        {"app --new", Lines {{"app", "--new", "/t/one.txt", "/t/$(touch pwned)", "/t/a; rm x"}}},
        {"app %i %c %k 100%% %d %F",
         Lines {{"app", "--icon", "viewer-icon", "Viewer", "/apps/viewer.desktop", "100%", "/t/one.txt",
                 "/t/$(touch pwned)", "/t/a; rm x"}}},
        {R"("my app" "50%%" %F)", Lines {{"my app", "50%", "/t/one.txt", "/t/$(touch pwned)", "/t/a; rm x"}}},
        // Broken lines: an unknown code, two file codes, a list code inside an argument, a code
        // inside quotes (a shell the line starts would run the name), a lone percent.
        {"app %z", std::nullopt},
        {"app %f %F", std::nullopt},
        {"app --all=%F", std::nullopt},
        {R"(sh -c "viewer %f")", std::nullopt},
        {"app 100%", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entryWithExec(QString::fromUtf8(c.exec)).commands(files), c.lines) << c.exec;
}

TEST(DesktopEntry, WithoutFilesTheFileCodesGoAway)
{
    // %F stood alone, so its whole argument disappears and no empty one is left in its place.
    EXPECT_EQ(entryWithExec(QStringLiteral("app %F --x")).commands({}), (Lines {{"app", "--x"}}));
    // Here the code is part of a word, so only the code goes and "--file=" stays. A single code
    // without files still gives one start, not zero.
    EXPECT_EQ(entryWithExec(QStringLiteral("app --file=%f")).commands({}), (Lines {{"app", "--file="}}));
}

TEST(DesktopEntry, NamesKeepTheirBytes)
{
    // The byte 0xE9 alone is not valid UTF-8. A trip through QString would replace it and the
    // program would be given a name that does not exist.
    const std::string odd = "/t/caf\xe9.txt";   // not UTF-8
    const auto lines = entryWithExec(QStringLiteral("app %f")).commands({URL::fileURL(odd)});
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0][1], odd);
    const auto uris = entryWithExec(QStringLiteral("app %u")).commands({URL::fileURL(odd)});
    ASSERT_TRUE(uris);
    // In a URL the raw byte is encoded as it stands, %E9, and not as the UTF-8 form of the letter.
    EXPECT_EQ((*uris)[0][1], "file:///t/caf%E9.txt");
}

TEST(DesktopEntry, ParsesTheApplicationGroupForTheLocale)
{
    // The doubled backslashes are C++ escapes: the file holds \s, which stands for a space, and \;
    // which keeps a semicolon within one list item. The action group at the end repeats Name and
    // Exec to show that they do not replace the main ones.
    const QByteArray text = "# comment\n"
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Viewer\n"
                            "Name[de]=Betrachter\n"
                            "Name[de_AT]=Anschauer\n"
                            "Icon=viewer\n"
                            "Exec=viewer\\s--flag %F\n"
                            "MimeType=text/plain;image/png;a\\;b;\n"
                            "OnlyShowIn=GNOME;\n"
                            "[Desktop Action new]\n"
                            "Name=Other\n"
                            "Exec=other\n";
    // There is no Name[de_DE], so the lookup falls back to Name[de]. Below, de_AT@euro drops its
    // modifier and finds Name[de_AT], and C takes the plain Name.
    const auto german = DesktopEntry::parse(text, QStringLiteral("de_DE.UTF-8"));
    ASSERT_TRUE(german);
    EXPECT_EQ(german->name, "Betrachter");
    EXPECT_EQ(german->exec, "viewer --flag %F");
    EXPECT_EQ(german->mimeTypes, (QStringList {"text/plain", "image/png", "a;b"}));
    EXPECT_EQ(DesktopEntry::parse(text, QStringLiteral("de_AT@euro"))->name, "Anschauer");
    EXPECT_EQ(DesktopEntry::parse(text, QStringLiteral("C"))->name, "Viewer");
    EXPECT_TRUE(german->showsIn({"GNOME"}));
    EXPECT_FALSE(german->showsIn({"KDE"}));

    // Not applications that can be started.
    for (const char* broken : {"[Desktop Entry]\nType=Link\nName=L\nURL=x\n", "[Desktop Entry]\nType=Application\nName=N\n",
                               "[Desktop Entry]\nType=Application\nName=N\nExec=app \"open\n",
                               "[Other]\nType=Application\nName=N\nExec=app\n"})
        EXPECT_FALSE(DesktopEntry::parse(broken, QStringLiteral("C"))) << broken;
    // A hidden entry stays, to hide others of its id.
    const auto hidden = DesktopEntry::parse("[Desktop Entry]\nType=Application\nHidden=true\n", QStringLiteral("C"));
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->hidden);
}

// What the update check reads: the type alone, whatever the rest holds, and a Flatpak export's id.
TEST(DesktopEntry, TellsAnApplicationByItsTypeAndKeepsTheFlatpakItCameFrom)
{
    // Spaces around the equals sign are allowed and a broken Exec does not matter, but the value's
    // case does. The key counts only inside the main group, and a second group of the same name is
    // not read.
    const struct {
        const char* text;
        bool application;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\n", true},
        {"[Desktop Entry]\nName=N\nType = Application\nExec=app \"open\n", true},
        {"[Desktop Entry]\nType=Link\nURL=x\n", false},
        {"[Desktop Entry]\nType=application\n", false},
        {"Type=Application\n[Desktop Entry]\nName=N\n", false},
        {"[Desktop Action new]\nType=Application\n", false},
        {"[Desktop Entry]\nName=N\n[Desktop Entry]\nType=Application\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::declaresApplication(c.text), c.application) << c.text;
    const auto exported = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=E\nExec=flatpak run org.example.App\n"
                                              "X-Flatpak=org.example.App\n",
                                              QStringLiteral("C"));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->flatpak, "org.example.App");
}

// Polls for the file the launched program writes (the launch does not wait for it).
std::string waitForFile(const std::string& path)
{
    // 1000 rounds of 10 ms give the program about ten seconds. A newline at the end is the sign
    // that it has finished writing.
    for (int i = 0; i < 1000; ++i) {
        const std::string text = test::contentsOf(path);
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the time is up, whatever is there is returned, so the caller's comparison fails and
    // shows the partial text.
    return test::contentsOf(path);
}

// The application is started with the Exec line's arguments as they are: file names that a shell
// would run stay names, and nothing but the application runs.
TEST(ApplicationLaunch, FilesArePassedLiterallyAndNoShellRuns)
{
    test::TempTree tree;
    // The helper writes each argument on a line of its own, then an end mark.
    const std::string recorder = tree.file("bin/recorder",
                                           "#!/bin/sh\n"
                                           "out=\"$(pwd)/argv.log\"\n"
                                           "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$out\"; done\n"
                                           "printf '\\n' >> \"$out\"\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    const std::string work = tree.folder("work");
    // The bait: a shell that ran the name "a; rm x" in this folder would delete this file.
    const std::string doomed = tree.file("work/x", "keep me");
    const std::vector<URL> files {URL::fileURL(tree.path("work/$(touch pwned)")), URL::fileURL(tree.path("work/a; rm x")),
                                  URL::fileURL(tree.path("work/`touch pwned2`"))};

    // The path is quoted so that a space in the temporary folder's name would not split it.
    DesktopEntry entry = entryWithExec(QString::fromStdString("\"" + recorder + "\" --files %F"));
    entry.workingDirectory = QString::fromStdString(work);
    ASSERT_TRUE(ApplicationLaunch::open(entry, files));
    const std::string logged = waitForFile(work + "/argv.log");
    // All three names arrive in one start, in order and unaltered.
    EXPECT_EQ(logged, "[--files][" + files[0].path() + "][" + files[1].path() + "][" + files[2].path() + "]\n");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(doomed)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work + "/pwned")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(work + "/pwned2")));
    // A relative path, looked up in the test's own folder, in case a command ran there instead of
    // in work/.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// A failed start is known at once as false: for a bare name not found, a missing path, an empty
// command, and a real program whose working folder does not exist. The last line is the
// counterpart: a bare name that can be found does start.
TEST(ApplicationLaunch, AProgramThatIsNotThereIsNotStarted)
{
    EXPECT_FALSE(ApplicationLaunch::start({"vf-no-such-program-anywhere"}));
    EXPECT_FALSE(ApplicationLaunch::start({"/nonexistent/program"}));
    EXPECT_FALSE(ApplicationLaunch::start({}));
    EXPECT_FALSE(ApplicationLaunch::start({"/bin/true"}, "/nonexistent/folder"));
    EXPECT_TRUE(ApplicationLaunch::start({"true"}));
}

} // namespace
} // namespace vf
