/*
 * Checks the container, mounts and stack cards, and the actions behind their buttons, without a
 * live engine. Tests on ContainerCardsTest put containers straight into the fixture's store,
 * configure the view with a folder's URL and read back texts, colours and buttons. ScriptedRig
 * runs a ContainerStore over a scripted engine instead, for actions that are held, refused or
 * followed over time. What depends on this computer's folders and editors arrives after configure
 * returns, so tests wait for found() before reading it. Beeps, alerts, opened folders and command
 * files are recorded and compared.
 */
#include "ContainerCardFixture.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Containers/ContainerControl.h"
#include "Dev/ProjectEditors.h"
#include "DevInspector/LinkButton.h"
#include "DevInspector/MountRow.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/SheetPresenter.h"

#include "Containers/ScriptedBackend.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <QMenu>
#include <QVBoxLayout>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using State = ContainerInfo::State;
using Tone = ContainerInspectorView::Tone;
using Kind = ContainerMount::Kind;
using test::listed;
using test::inStack;

// The sound hook is given a plain function, which can carry no state of its own, so the count is a
// global.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// Counts from zero for as long as it lives and takes the hook out again at the end. A test that
// creates it halfway through counts the beeps from there on.
struct CountedBeeps {
    CountedBeeps()
    {
        g_beeps = 0;
        Sounds::useApplicationSounds(&countBeep);
    }
    ~CountedBeeps() { Sounds::useApplicationSounds(nullptr); }
};

class ContainerCardsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The editors are kept in static state shared by all tests. Starting afresh with a search
        // that finds none keeps the editors installed on this computer out of the cards.
        ProjectEditors::reset();
        ProjectEditors::setSearch([]() -> QCoro::Task<std::vector<OpenWithApp>> { co_return {}; });
    }
    void TearDown() override
    {
        // Threads settle before the search is taken away, so work begun by the test doesn't meet a
        // changed search.
        EXPECT_TRUE(OwnThread::settle(10s));
        ProjectEditors::setSearch({});
        ProjectEditors::reset();
    }
    // Fills the store before configuring, because the card is made from what the store lists. busy
    // maps a container's id to the action under way, and leaving it out gives an idle container.
    // The result can be null, so callers check it before reading on.
    InspectorCard* show(const ContainerInfo& info, std::map<QString, ContainerAction> busy = {})
    {
        f.store.set({info}, std::move(busy));
        f.view->configure(f.top(info));
        return f.view->card(QStringLiteral("container"));
    }
    // Asks the view's own function for the expected colour, so tests compare meanings and not
    // fixed colour values.
    QColor tone(Tone which) const { return ContainerInspectorView::color(which, *f.view); }

    test::ContainerCardFixture f;
};

TEST(ContainerPortsText, EachMappingOnceInTheGivenOrder)
{
    using P = ContainerPort;
    const QString v4 = QStringLiteral("0.0.0.0");
    const QString v6 = QStringLiteral("::");
    struct Case {
        std::vector<ContainerPort> ports;
        const char* text;
    };
    // In the first case port 80 is published at 8080 for IPv4 and again for IPv6. The two differ
    // in address alone, which isn't shown, so they give one entry. In the third case the host
    // ports differ, 10080 and 10081, and both stay. A port without a host port is written without
    // an arrow.
    const Case cases[] = {
        {{P {80, 8080, v4, QStringLiteral("tcp")}, P {80, 8080, v6, QStringLiteral("tcp")}, P {53, std::nullopt, std::nullopt, QStringLiteral("udp")}},
         "8080 → 80/tcp, 53/udp"},
        {{P {5432, std::nullopt, std::nullopt, QStringLiteral("tcp")}}, "5432/tcp"},
        {{P {80, 10080, v4, QStringLiteral("tcp")}, P {80, 10081, v4, QStringLiteral("tcp")}}, "10080 → 80/tcp, 10081 → 80/tcp"},
        {{}, ""},
    };
    for (const Case& item : cases)
        EXPECT_EQ(ContainerInspectorView::ports(item.ports), QString::fromUtf8(item.text));
}

TEST_F(ContainerCardsTest, TheRowsAreThoseTheContainerHas)
{
    ContainerInfo bare = listed(QStringLiteral("web"), State::running);
    InspectorCard* card = show(bare);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(test::rowTitles(card), (std::vector<QString> {"Image", "Status", "Engine", "ID"}));
    // The row shows the first 12 characters of an id that is 64 long.
    EXPECT_EQ(test::rowText(card, QStringLiteral("ID")), QString(12, u'a'));
    EXPECT_EQ(test::rowText(card, QStringLiteral("Engine")), QStringLiteral("Podman"));

    ContainerInfo full = bare;
    // The added rows belong between Engine and ID, not at the end, so the order of the titles is
    // part of the check.
    full.ports = {{80, 8080, QStringLiteral("0.0.0.0"), QStringLiteral("tcp")}};
    full.created = QDateTime(QDate(2024, 5, 1), QTime(9, 30));
    card = show(full);
    EXPECT_EQ(test::rowTitles(card), (std::vector<QString> {"Image", "Status", "Engine", "Ports", "Created", "ID"}));
    EXPECT_EQ(test::rowText(card, QStringLiteral("Ports")), QStringLiteral("8080 → 80/tcp"));
}

// The state in the header and the buttons each state offers.
TEST_F(ContainerCardsTest, EachStateHasItsWordColourAndButtons)
{
    struct Case {
        State state;
        const char* word;
        Tone tone;
        std::vector<QString> buttons;
        bool terminal;
    };
    const std::vector<QString> stopped {"Start", "Restart", "Terminal"};
    // Terminal is present in every state listed here and enabled for a running container alone.
    // The list of titles therefore can't tell whether it works, and the last field checks that
    // apart.
    const Case cases[] = {
        {State::running, "Running", Tone::success, {"Stop", "Restart", "Pause", "Terminal"}, true},
        {State::paused, "Paused", Tone::warning, {"Stop", "Restart", "Resume", "Terminal"}, false},
        {State::restarting, "Restarting", Tone::warning, {"Stop", "Terminal"}, false},
        {State::created, "Not Running", Tone::secondary, stopped, false},
        {State::exited, "Not Running", Tone::secondary, stopped, false},
        {State::dead, "Not Running", Tone::secondary, {"Start", "Terminal"}, false},
        {State::removing, "Not Running", Tone::secondary, {"Terminal"}, false},
        {State::unknown, "Not Running", Tone::secondary, {"Terminal"}, false},
    };
    // The same view is configured again for each state, so this also covers a card changing from
    // one state to the next.
    for (const Case& item : cases) {
        const std::string state = rawValue(item.state).toStdString();
        InspectorCard* card = show(listed(QStringLiteral("web"), item.state));
        ASSERT_NE(card, nullptr) << state;
        ElidedLabel* word = test::accessory(card);
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(word->text(), QString::fromUtf8(item.word)) << state;
        EXPECT_EQ(test::colorOf(word), tone(item.tone)) << state;
        EXPECT_EQ(test::buttonTitles(card), item.buttons) << state;
        EXPECT_EQ(test::button(card, QStringLiteral("Terminal"))->isEnabled(), item.terminal) << state;
    }
    ActionButton* stop = test::button(show(listed(QStringLiteral("web"), State::running)), QStringLiteral("Stop"));
    EXPECT_EQ(stop->symbol(), QStringLiteral("stop.fill"));
}

TEST_F(ContainerCardsTest, WhileAStopRunsTheCardShowsItsProgressAndNoButtons)
{
    const ContainerInfo web = listed(QStringLiteral("web"), State::running);
    // The store still lists the container as running. The action under way takes precedence over
    // the state, which would otherwise give "Running" in the success colour.
    InspectorCard* card = show(web, {{web.id, ContainerAction::stop}});
    ElidedLabel* header = test::accessory(card);
    EXPECT_EQ(header->text(), QStringLiteral("Stopping…"));
    EXPECT_EQ(test::colorOf(header), tone(Tone::warning));
    EXPECT_TRUE(test::all<ActionButton>(card).empty());
    // The spinner has no meta-object of its own: found by its C++ type.
    std::vector<BusyIndicator*> spinners;
    for (QWidget* widget : test::all<QWidget>(card))
        if (auto* spinner = dynamic_cast<BusyIndicator*>(widget))
            spinners.push_back(spinner);
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_TRUE(spinners.front()->isAnimating());
    // The header carries the same text in the warning colour. Searching the content for the
    // secondary colour makes sure that the line beside the spinner is the one found.
    bool body = false;
    for (ElidedLabel* label : test::all<ElidedLabel>(card->content()))
        body = body || (label->text() == QStringLiteral("Stopping…") && test::colorOf(label) == tone(Tone::secondary));
    EXPECT_TRUE(body);
}

TEST_F(ContainerCardsTest, AContainerTheEngineNoLongerListsHasTheEngineRowAlone)
{
    const ContainerInfo web = listed(QStringLiteral("web"), State::running);
    // The folder's URL is taken while the container is known. Then the store is emptied, so the
    // view is led to a folder whose container has gone.
    const URL top = f.top(web);
    f.store.set({});
    f.view->configure(top);
    InspectorCard* card = f.view->card(QStringLiteral("container"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(test::rowTitles(card), (std::vector<QString> {"Engine"}));
    EXPECT_EQ(test::accessory(card)->text(), QStringLiteral("Not available"));
    EXPECT_TRUE(test::all<ActionButton>(card).empty());
    EXPECT_EQ(f.view->cards().size(), 1u) << "no mounts card";
}

// Gives the texts of a mount's second line from left to right. Links get the prefix "link:", so
// that a folder that can be opened is told from the same words as plain text. Other widgets are
// passed over.
std::vector<QString> detailTexts(MountRow* row)
{
    std::vector<QString> texts;
    for (QWidget* item : row->details()) {
        if (auto* label = qobject_cast<ElidedLabel*>(item))
            texts.push_back(label->text());
        else if (auto* link = qobject_cast<LinkButton*>(item))
            texts.push_back(QStringLiteral("link:") + link->text());
    }
    return texts;
}

TEST_F(ContainerCardsTest, MountsAreListedByPathInsideWithWhereTheyComeFrom)
{
    // This folder exists and /srv/absent is taken not to, which is what decides between a link and
    // plain text below.
    const std::string here = f.tree.folder("site");
    ContainerInfo web = listed(QStringLiteral("web"), State::running);
    // Given out of order on purpose, as the card has to sort by the path inside. The last field
    // says whether the mount is writable: false adds "read-only", true adds nothing.
    web.mounts = {{Kind::bind, std::nullopt, QStringLiteral("/srv/absent"), QStringLiteral("/b"), true},
                  {Kind::tmpfs, std::nullopt, {}, QStringLiteral("/a/x"), false},
                  {Kind::bind, std::nullopt, QString::fromStdString(here), QStringLiteral("/a"), true},
                  {Kind::volume, std::nullopt, QStringLiteral("/var/lib/vol"), QStringLiteral("/v"), true},
                  {Kind::other, std::nullopt, QStringLiteral("x"), QStringLiteral("/o"), true}};
    show(web);
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value() && !f.view->asking(); }));
    InspectorCard* card = f.view->card(QStringLiteral("containerMounts"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(test::accessory(card)->text(), QStringLiteral("5"));
    std::vector<MountRow*> rows = test::all<MountRow>(card);
    std::vector<QString> paths;
    for (MountRow* row : rows)
        paths.push_back(row->path()->text());
    EXPECT_EQ(paths, (std::vector<QString> {"/a", "/a/x", "/b", "/o", "/v"}));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(detailTexts(rows[0]), (std::vector<QString> {QStringLiteral("link:from ") + QString::fromStdString(here)}));
    EXPECT_EQ(detailTexts(rows[1]), (std::vector<QString> {"in memory", "read-only"}));
    EXPECT_EQ(detailTexts(rows[2]), (std::vector<QString> {"from /srv/absent"})) << "plain: not on this computer";
    EXPECT_EQ(detailTexts(rows[3]), (std::vector<QString> {})) << "other, writable: no second line";
    // This volume has no name, so its source stands in for it.
    EXPECT_EQ(detailTexts(rows[4]), (std::vector<QString> {"volume /var/lib/vol"}));
    EXPECT_EQ(test::colorOf(rows[1]->details()[1]), tone(Tone::tertiary));
    EXPECT_EQ(rows[0]->details().front()->toolTip(), QStringLiteral("Show this folder on this computer"));

    // Too narrow for both: "in memory" gives way, "read-only" keeps its text.
    // Laid out at once: a pass of the card's own layout, queued, would put the row back at the
    // card's width.
    rows[1]->resize(rows[1]->details()[1]->sizeHint().width() + 30, rows[1]->height());
    rows[1]->layout()->setGeometry(rows[1]->rect());
    EXPECT_LT(rows[1]->details()[0]->width(), rows[1]->details()[0]->sizeHint().width());
    EXPECT_GE(rows[1]->details()[1]->width(), rows[1]->details()[1]->sizeHint().width());

    // The two clicks lead to different places. The path inside opens the container's folder,
    // /c/engine/web followed by /a/x, and the link opens the mounted folder on this computer.
    QTest::mouseClick(rows[1]->path(), Qt::LeftButton);
    QTest::mouseClick(qobject_cast<LinkButton*>(rows[0]->details().front()), Qt::LeftButton);
    ASSERT_EQ(f.opened.size(), 2u);
    EXPECT_EQ(f.opened[0].path(), "/c/engine/web/a/x");
    EXPECT_EQ(f.opened[1].path(), here);
}

// A home folder mounted is written with a tilde.
TEST_F(ContainerCardsTest, AMountedFolderOfTheHomeFolderIsWrittenWithATilde)
{
    // HOME is pointed into the test's tree before the card is made, so that home/code comes out as
    // ~/code whoever runs the test.
    test::ScopedVariable home("HOME", f.tree.path("home"));
    // The folder has to exist, or the row would be plain text and not a link.
    f.tree.folder("home/code");
    ContainerInfo web = listed(QStringLiteral("web"), State::running);
    web.mounts = {{Kind::bind, std::nullopt, QString::fromStdString(f.tree.path("home/code")), QStringLiteral("/code"), false}};
    show(web);
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value(); }));
    std::vector<MountRow*> rows = test::all<MountRow>(f.view->card(QStringLiteral("containerMounts")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(detailTexts(rows[0]), (std::vector<QString> {"link:from ~/code", "read-only"}));
}

TEST_F(ContainerCardsTest, TheStackCardCountsWhatRunsAndListsItsContainers)
{
    struct Case {
        std::vector<State> states;
        const char* count;
        Tone tone;
    };
    // The tone follows the count: success when all run, warning when some do, secondary when none
    // does. The last case has a paused container, which doesn't count as running.
    const Case cases[] = {
        {{State::running, State::exited, State::exited}, "1 of 3 running", Tone::warning},
        {{State::running, State::running, State::running}, "3 of 3 running", Tone::success},
        {{State::exited, State::paused, State::created}, "0 of 3 running", Tone::secondary},
    };
    f.copies.stacks.insert("/c/engine/shop");
    for (const Case& item : cases) {
        std::vector<ContainerInfo> members;
        const char* names[] = {"web", "db", "cache"};
        // The letters a, b and c give the members different ids, so the store holds three
        // containers and not one three times.
        for (int index = 0; index < 3; ++index)
            members.push_back(inStack(listed(QString::fromLatin1(names[index]), item.states[std::size_t(index)], char('a' + index)),
                                      QStringLiteral("shop")));
        // Without a status, db's line is the bare name, with no dash after it. The names are also
        // given unsorted, while the row lists cache, db, web.
        members[1].status.clear();
        f.store.set(members);
        f.view->configure(URL::fileURL("/c/engine/shop", true));
        InspectorCard* card = f.view->card(QStringLiteral("stack"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(test::accessory(card)->text(), QString::fromUtf8(item.count));
        EXPECT_EQ(test::colorOf(test::accessory(card)), tone(item.tone)) << item.count;
        EXPECT_EQ(test::rowTitles(card), (std::vector<QString> {"Engine", "Containers"})) << "no working folder";
        EXPECT_EQ(test::rowText(card, QStringLiteral("Containers")), QStringLiteral("cache — Up 3 hours\ndb\nweb — Up 3 hours"));
        // The button needs a working folder, and these members name none.
        EXPECT_EQ(test::button(card, QStringLiteral("Open in Terminal")), nullptr);
    }
}

TEST_F(ContainerCardsTest, AStackFolderHereOffersTheTerminalAndTheEditors)
{
    const std::string folder = f.tree.folder("proj");
    f.copies.stacks.insert("/c/engine/proj");
    f.store.set({inStack(listed(QStringLiteral("web"), State::running), QStringLiteral("proj"), QString::fromStdString(folder))});
    f.view->configure(URL::fileURL("/c/engine/proj", true));
    // The button and the link depend on the folder being found on this computer, which is known
    // only after the lookup.
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value(); }));
    InspectorCard* card = f.view->card(QStringLiteral("stack"));
    EXPECT_EQ(test::rowTitles(card), (std::vector<QString> {"Engine", "Directory", "Containers"}));
    EXPECT_EQ(test::buttonTitles(card), (std::vector<QString> {"Stop", "Restart", "Pause", "Open in Terminal"}));
    EXPECT_TRUE(test::all<QToolButton>(card->content()).empty()) << "no editors: no Open With";
    // The rows shown are pairs of title and value widget. Index 1 is Directory, as the titles
    // checked above have it between Engine and Containers.
    auto* link = qobject_cast<LinkButton*>(card->findChild<InspectorRows*>()->shown()[1].second);
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(f.opened, (std::vector<URL> {URL::fileURL(folder, true)}));

    // No terminal to start, or the folder gone meanwhile: a beep.
    CountedBeeps beeps;
    QTest::mouseClick(test::button(card, QStringLiteral("Open in Terminal")), Qt::LeftButton);
    // The beep may come after the click has been handled, so the count is waited for.
    EXPECT_TRUE(test::waitUntil([] { return g_beeps == 1; }));
    // The card was made while the folder existed and isn't configured again, so its button is
    // still there to click. rmdir succeeds because nothing was put in the folder.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    QTest::mouseClick(test::button(card, QStringLiteral("Open in Terminal")), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([] { return g_beeps == 2; }));
}

// While one of its containers is busy the stack offers no action, but still its folder.
TEST_F(ContainerCardsTest, ABusyStackShowsItsProgressAndKeepsOpenInTerminal)
{
    const std::string folder = f.tree.folder("proj");
    f.copies.stacks.insert("/c/engine/proj");
    // web alone names the working folder and db has none: one member's folder is enough for the
    // stack. Likewise web alone is busy, and that is enough to take the actions away from the
    // whole stack.
    const ContainerInfo web = inStack(listed(QStringLiteral("web"), State::running, 'a'), QStringLiteral("proj"), QString::fromStdString(folder));
    const ContainerInfo db = inStack(listed(QStringLiteral("db"), State::running, 'b'), QStringLiteral("proj"));
    f.store.set({web, db}, {{web.id, ContainerAction::restart}});
    f.view->configure(URL::fileURL("/c/engine/proj", true));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value(); }));
    InspectorCard* card = f.view->card(QStringLiteral("stack"));
    EXPECT_EQ(test::buttonTitles(card), (std::vector<QString> {"Open in Terminal"}));
    bool progress = false;
    for (ElidedLabel* label : test::all<ElidedLabel>(card->content()))
        progress = progress || label->text() == QStringLiteral("Restarting…");
    EXPECT_TRUE(progress);
}

TEST_F(ContainerCardsTest, TheShellButtonWithoutAnEngineBeeps)
{
    CountedBeeps beeps;
    const ContainerInfo web = listed(QStringLiteral("web"), State::running);
    InspectorCard* card = show(web);
    // Takes the engine away after the card was made and keeps the container listed. The Terminal
    // button is thus still enabled, and it's the click that finds no engine.
    f.store.replace(std::nullopt, {web});
    QTest::mouseClick(test::button(card, QStringLiteral("Terminal")), Qt::LeftButton);
    // Checked at once: here the beep comes before the click returns, unlike that of the stack's
    // Open in Terminal.
    EXPECT_EQ(g_beeps, 1);
    EXPECT_TRUE(f.commandFiles.empty());
}

// A terminal on PATH that notes where it started and what it was given.
struct RecordingTerminal {
    // The order of the members matters: out and PATH are made from tree, and both are ready before
    // the constructor's body writes the program.
    test::TempTree tree;
    std::string out = tree.path("started");
    // The test's own bin comes first, so its program is found before an installed one of the same
    // name. The system folders stay because the script calls mv.
    test::ScopedVariable path {"PATH", tree.path("bin") + ":/usr/bin:/bin"};
    // Left without a value, so that a terminal chosen in the environment of whoever runs the test
    // plays no part.
    test::ScopedVariable terminal {"TERMINAL", std::nullopt};
    RecordingTerminal()
    {
        // The script writes its working folder on the first line and then each argument on a line
        // of its own. It writes to a .part file and renames it at the end, so a test waiting for
        // the file never reads half of it.
        const std::string program = tree.file("bin/x-terminal-emulator", "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + out
                                                                                + ".part'\nmv '" + out + ".part' '" + out + "'\n");
        EXPECT_EQ(::chmod(program.c_str(), 0755), 0);
    }
};

// The project folder is the terminal's working folder and never one of its arguments.
TEST(ContainerStackTerminal, OpenInTerminalStartsTheTerminalInTheFolder)
{
    // Declared before the card fixture, so PATH is already changed when the view looks for a
    // terminal and stays so until the view is gone.
    RecordingTerminal terminal;
    ProjectEditors::reset();
    ProjectEditors::setSearch([]() -> QCoro::Task<std::vector<OpenWithApp>> { co_return {}; });
    {
        test::ContainerCardFixture f(true);
        // The apostrophe, the spaces and the -e would each show if the path were put into a
        // command line: as a broken quote, as split words, or as an option.
        const std::string folder = f.tree.folder("it's a -e project");
        f.copies.stacks.insert("/c/engine/shop");
        f.store.set({inStack(listed(QStringLiteral("web"), State::exited), QStringLiteral("shop"), QString::fromStdString(folder))});
        f.view->configure(URL::fileURL("/c/engine/shop", true));
        ASSERT_TRUE(test::waitUntil([&] { return test::button(f.view, QStringLiteral("Open in Terminal")) != nullptr; }));
        QTest::mouseClick(test::button(f.view, QStringLiteral("Open in Terminal")), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return test::exists(terminal.out); }));
        const std::string started = test::contentsOf(terminal.out);
        EXPECT_TRUE(started.starts_with(folder + "\n")) << started;
        // The search starts at index 1 to step over the path at index 0, which is the working
        // folder. A further hit would be an argument.
        EXPECT_EQ(started.find(folder, 1), std::string::npos) << "the folder is no argument: " << started;
        // Settles inside the block, while the fixture and the empty search are both still there.
        EXPECT_TRUE(OwnThread::settle(10s));
    }
    ProjectEditors::setSearch({});
    ProjectEditors::reset();
}

// The "Open With" choice hands the folder to the chosen editor's entry.
TEST_F(ContainerCardsTest, OpenWithHandsTheFolderToTheChosenEditor)
{
    // The space shows whether the path stays one argument: the script prints one argument per
    // line, so a split path would give two lines.
    const std::string folder = f.tree.folder("proj dir");
    const std::string record = f.tree.path("editor-args");
    const std::string program = f.tree.file("bin/editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part'\nmv '" + record
                                                             + ".part' '" + record + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // In a desktop entry %F stands for the files to open, so the program gets the folder in its
    // place.
    const std::string entry = f.tree.file("apps/recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + program
                                                                       + " %F\nCategories=Development;IDE;\n");
    ProjectEditors::reset();
    // entry is captured by copy, but captures belong to the lambda and not to the coroutine's
    // frame. The search therefore has to stay set while a call of it is running, which TearDown
    // keeps to by settling first.
    ProjectEditors::setSearch([entry]() -> QCoro::Task<std::vector<OpenWithApp>> {
        co_return std::vector<OpenWithApp> {OpenWithApp {URL::fileURL(entry), FinderLook(QStringLiteral("Rock & Roll"), std::nullopt)}};
    });
    f.copies.stacks.insert("/c/engine/proj");
    f.store.set({inStack(listed(QStringLiteral("web"), State::running), QStringLiteral("proj"), QString::fromStdString(folder))});
    f.view->configure(URL::fileURL("/c/engine/proj", true));
    // Waits for an editor too, as the Open With button is missing while the list is empty.
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value() && !f.view->found()->editors.empty(); }));
    auto pullDowns = test::all<QToolButton>(f.view->card(QStringLiteral("stack"))->content());
    ASSERT_EQ(pullDowns.size(), 1u);
    EXPECT_EQ(pullDowns.front()->text(), QStringLiteral("Open With"));
    QMenu* menu = pullDowns.front()->menu();
    ASSERT_EQ(menu->actions().size(), 1);
    // Qt reads a single & in an action's text as the mark of a mnemonic and && as the character
    // itself, so the name's & has to be doubled.
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Rock && Roll")) << "no mnemonic";
    menu->actions().front()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return test::exists(record); }));
    EXPECT_EQ(test::contentsOf(record), folder + "\n");
}

// The card's buttons act through the container commands on the store's engine.
struct ScriptedRig {
    test::ScriptedBackend engine;
    NotificationCenter center;
    std::unique_ptr<ContainerStore> store;
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    test::LaidOutCopies copies;
    std::vector<std::pair<QString, std::string>> commandFiles;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ContainerInspectorView* view = nullptr;

    explicit ScriptedRig(std::vector<ContainerInfo> listed)
    {
        // The engine and its containers are set before the store starts, so that its first reading
        // already finds them.
        engine.setFound(ContainerEngine {"/run/engine.sock", QStringLiteral("Podman"), QStringLiteral("1.41")});
        engine.setListed(listed);
        // The activation function drops the callback it's handed, so nothing from that side makes
        // the store read again during a test.
        store = std::make_unique<ContainerStore>(engine.backend(), [](QObject*, std::function<void()>) {}, center);
        store->start();
        // Compares the number alone, so a rig made with an empty list wouldn't wait for the first
        // reading.
        EXPECT_TRUE(test::waitUntil([&] { return store->containers().size() == listed.size(); }));
        ContainerInspectorView::Actions actions;
        // Records the name and the script and reports success, so that no terminal window opens.
        actions.openCommandFile = [this](QString name, std::string body) -> QCoro::Task<bool> {
            commandFiles.emplace_back(std::move(name), std::move(body));
            co_return true;
        };
        view = new ContainerInspectorView(prefs, copies, *store, std::move(actions), window.get());
        for (const ContainerInfo& info : listed)
            copies.tops["/c/engine/" + info.name.toStdString()] = test::sourceOf(info);
        window->resize(320, 900);
        window->show();
    }
    ~ScriptedRig()
    {
        // Listings still held back are let go before the store ends, or a thread waiting for one
        // could keep the wait below from finishing.
        engine.releaseListings();
        store.reset();
        EXPECT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0 && EventWatcher::runningThreads() == 0; }));
        // The ended reading threads are joined, as at quit.
        EventWatcher::stopAll();
    }
    // Unlike the show of ContainerCardsTest, this leaves the list alone. Calling it again brings
    // the card up to what the store says by then, such as an action that has begun.
    InspectorCard* show(const QString& name)
    {
        view->configure(URL::fileURL("/c/engine/" + name.toStdString(), true));
        return view->card(QStringLiteral("container"));
    }
};

// No event comes while a stopped container's "Exited (137) Less than a second ago" ages: while
// the card is shown, the list is read again and the card follows; once it's gone, it no longer is.
TEST(ContainerCardStatus, AShownContainersStatusFollowsTheEngineWithoutAnEvent)
{
    ContainerInfo web = listed(QStringLiteral("web"), State::exited, 'a');
    web.status = QStringLiteral("Exited (137) Less than a second ago");
    ScriptedRig rig({web});
    // The view is configured again from outside when the list changes. The test does that here, so
    // a status read again by the store reaches the card.
    rig.center.observe(QLatin1String(ContainerStore::containersChanged), rig.view,
                       [&](const Notification&) { rig.view->configure(rig.view->url()); });
    // A short interval, so that the test needn't wait for a status to age in real time.
    rig.view->setAgingRefresh(30ms);
    EXPECT_EQ(test::rowText(rig.show(QStringLiteral("web")), QStringLiteral("Status")), web.status);

    web.status = QStringLiteral("Exited (137) 2 minutes ago");
    // Changes what the engine would answer without sending an event, so the new text can come in
    // only through another reading.
    rig.engine.setListed({web});
    // The card is asked for at each turn, because configuring may have replaced the one seen
    // before.
    EXPECT_TRUE(test::waitUntil([&] {
        return test::rowText(rig.view->card(QStringLiteral("container")), QStringLiteral("Status")) == web.status;
    }));

    EXPECT_TRUE(rig.view->followsAging());
    // With nothing shown the repeated reading has to stop, or the engine would be asked on behalf
    // of a card nobody sees.
    rig.view->configure(std::nullopt);
    EXPECT_FALSE(rig.view->followsAging());
}

TEST(ContainerCardButtons, StopReachesTheEngineAndARefusalIsReportedWithItsMessage)
{
    std::vector<Alert> alerts;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 0;
    });
    ScriptedRig rig({listed(QStringLiteral("web"), State::running, 'a'), listed(QStringLiteral("job"), State::exited, 'b')});
    QTest::mouseClick(test::button(rig.show(QStringLiteral("web")), QStringLiteral("Stop")), Qt::LeftButton);
    // The click returns before the engine has acted. Waiting for the action's end makes sure that
    // a refusal would have had its chance to show.
    ASSERT_TRUE(test::waitUntil([&] { return rig.engine.actionsEnded() == 1; }));
    EXPECT_EQ(rig.engine.acted(), (std::vector<QString> {QString(64, u'a')}));
    EXPECT_TRUE(alerts.empty()) << "one container: nothing asked";

    // Held so that the start stays under way. Otherwise it could be over before the card is looked
    // at, and "Starting…" would never be seen.
    rig.engine.holdActions();
    QTest::mouseClick(test::button(rig.show(QStringLiteral("job")), QStringLiteral("Start")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rig.store->isBusy(QString(64, u'b')); }));
    // The store's change shows the progress.
    InspectorCard* busy = rig.show(QStringLiteral("job"));
    EXPECT_EQ(test::accessory(busy)->text(), QStringLiteral("Starting…"));
    // Ends the held start with an error. The text given to the error, without its status number,
    // has to come out unchanged as the alert's informative text.
    rig.engine.releaseAction(QString(64, u'b'),
                             std::make_exception_ptr(ContainerAPIError::status(500, QStringLiteral("no such file: /nothing"))));
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts.front().message, QStringLiteral("“job” couldn’t be changed."));
    EXPECT_EQ(alerts.front().informativeText, QStringLiteral("no such file: /nothing"));
}

TEST(ContainerCardButtons, TerminalOpensAShellAtTheRootOfARunningContainer)
{
    // Counted to show that the click took the way that opens a shell, and not the one that ends in
    // a beep.
    CountedBeeps beeps;
    ScriptedRig rig({listed(QStringLiteral("web"), State::running, 'a')});
    QTest::mouseClick(test::button(rig.show(QStringLiteral("web")), QStringLiteral("Terminal")), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.commandFiles.empty(); }));
    EXPECT_EQ(rig.commandFiles.front().first, QStringLiteral("web — Terminal"));
    // The expected script comes from the same function, so what is checked is what it's given: the
    // full id of 64 letters, the root folder and the socket of the rig's engine.
    EXPECT_EQ(rig.commandFiles.front().second, ContainerControl::terminalScript(QString(64, u'a'), "/", "/run/engine.sock"));
    EXPECT_EQ(g_beeps, 0);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A narrow inspector wraps the Containers row: every line of it has room.
TEST_F(ContainerCardsTest, AWrappedContainersRowKeepsAllItsLines)
{
    f.copies.stacks.insert("/c/engine/shop");
    ContainerInfo db = inStack(listed(QStringLiteral("shop-db-1"), State::exited, 'a'), QStringLiteral("shop"));
    // Long enough, together with the name, to need more than one line in a window 240 wide.
    db.status = QStringLiteral("Exited (137) Less than a second ago");
    ContainerInfo web = inStack(listed(QStringLiteral("shop-web-1"), State::running, 'b'), QStringLiteral("shop"));
    web.status = QStringLiteral("Up About a minute");
    f.store.set({db, web});
    auto* column = new QVBoxLayout(f.window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(f.view);
    // The stretch takes up the height left over. Without it the view could be spread over all 900
    // pixels and the label be tall enough by accident.
    column->addStretch(1);
    f.window->resize(240, 900);
    f.view->configure(URL::fileURL("/c/engine/shop", true));
    // Lets the queued layout passes run, since the label's height means nothing before them.
    ASSERT_TRUE(test::drainQueued(3));
    auto* rows = f.view->card(QStringLiteral("stack"))->findChild<InspectorRows*>();
    // Containers is the last row of the card, so its label is the value at the back.
    auto* label = qobject_cast<QLabel*>(rows->shown().back().second);
    ASSERT_NE(label, nullptr);
    // heightForWidth tells how much the wrapped text needs at the width the label really got. A
    // smaller height would cut off the last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->width();
}

} // namespace
} // namespace vf
