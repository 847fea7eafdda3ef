#include "Inspector/InspectorDeveloperCards.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorViewController.h"
#include "Inspector/SummaryView.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "Copies/CopyProviders.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Developer cards that record what they are asked to show, over a project loader whose answers
// the test gives.
class RecordingCards final : public InspectorDeveloperCards {
public:
    struct Lookup {
        URL folder;
        ProjectUpdate onUpdate;
        std::shared_ptr<OneShot<std::optional<ProjectInfo>>> answer = std::make_shared<OneShot<std::optional<ProjectInfo>>>();
    };

    QWidget* container = new QWidget;
    QWidget* compose = new QWidget;
    QWidget* projectCard = new QWidget;
    std::vector<std::optional<URL>> containers;
    std::vector<std::optional<URL>> composes;
    std::vector<std::optional<ProjectInfo>> projects;
    std::vector<Lookup> lookups;
    std::optional<ProjectInfo> shown;
    int gitRefreshes = 0;

    QWidget* containerView() const override { return container; }
    QWidget* composeView() const override { return compose; }
    QWidget* projectView() const override { return projectCard; }
    void configureContainer(const std::optional<URL>& url) override { containers.push_back(url); }
    void configureCompose(const std::optional<URL>& folder) override { composes.push_back(folder); }
    void configureProject(const std::optional<ProjectInfo>& info) override
    {
        projects.push_back(info);
        shown = info;
    }
    const std::optional<ProjectInfo>& project() const override { return shown; }
    QCoro::Task<std::optional<ProjectInfo>> loadProject(URL folder, ProjectUpdate onUpdate) override
    {
        lookups.push_back({folder, std::move(onUpdate)});
        std::shared_ptr<OneShot<std::optional<ProjectInfo>>> answer = lookups.back().answer;
        auto nothing = [] {};
        co_return co_await OneShot<std::optional<ProjectInfo>>::wait(answer, std::move(nothing));
    }
    ProjectInfo withCurrentGit(const ProjectInfo& info) override
    {
        ++gitRefreshes;
        return info;
    }
};

ProjectInfo project(const URL& folder)
{
    ProjectInfo info;
    info.folder = folder;
    info.scripts.push_back({});
    return info;
}

class DeveloperWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = std::make_unique<RecordingCards>();
        cards = made.get();
        inspector.setDeveloperCards(std::move(made));
        inspector.resize(280, 800);
        inspector.QWidget::show();
    }
    // A lookup left waiting keeps its coroutine frame: every one ends while the inspector is here.
    void TearDown() override
    {
        for (const RecordingCards::Lookup& lookup : cards->lookups)
            lookup.answer->answer(std::nullopt);
        EXPECT_TRUE(test::drainQueued(3));
    }
    FileEntry entry(const std::string& path) { return *FileEntry::fromURL(URL::fileURL(path)); }
    URL folder(std::string_view relative) { return URL::fileURL(tree.folder(relative), true); }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }
    void showFolder(const URL& url) { show({*FileEntry::fromURL(url)}); }
    bool projectShown() const { return cards->projectCard->isVisibleTo(&inspector); }

    test::TempTree tree;
    int scheduledPreviews = 0;
    InspectorViewController inspector {nullptr, [this](std::function<void()>) { ++scheduledPreviews; }};
    RecordingCards* cards = nullptr;
};

// The same folder again makes no second lookup and leaves the card as it is.
TEST_F(DeveloperWiring, TheSameFolderTwiceIsLookedUpOnce)
{
    const URL app = folder("w/app");
    showFolder(app);
    ASSERT_EQ(cards->lookups.size(), 1u);
    cards->lookups[0].answer->answer(project(app));
    ASSERT_TRUE(test::waitUntil([&] { return projectShown(); }));
    const std::size_t configured = cards->projects.size();
    showFolder(app);
    EXPECT_EQ(cards->composes.back(), std::optional(app));
    EXPECT_EQ(cards->containers.back(), std::optional(app));
    // Spelled another way, it is still the same folder.
    show({*FileEntry::fromURL(URL::fileURL(app.path() + "/."))});
    EXPECT_EQ(cards->lookups.size(), 1u);
    EXPECT_EQ(cards->projects.size(), configured);
    EXPECT_TRUE(projectShown());
}

// Another folder while a slow lookup runs hides the card at once; the slow answer and its
// updates are never shown.
TEST_F(DeveloperWiring, AnotherFolderDuringASlowLookupHidesTheCardAndDropsTheAnswer)
{
    const URL app = folder("w/app");
    const URL other = folder("w/other");
    showFolder(app);
    cards->lookups[0].onUpdate(project(app));
    ASSERT_TRUE(projectShown());
    showFolder(other);
    EXPECT_FALSE(projectShown());
    EXPECT_EQ(cards->shown, std::nullopt);
    ASSERT_EQ(cards->lookups.size(), 2u);
    cards->lookups[0].onUpdate(project(app));
    cards->lookups[0].answer->answer(project(app));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(projectShown());
    EXPECT_EQ(cards->shown, std::nullopt);
    // The folder asked for now answers that it is no project: the card stays hidden.
    cards->lookups[1].answer->answer(std::nullopt);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(projectShown());
}

// Build folders cleaned from the card reload the same folder: the old card stays up until the
// new answer comes.
TEST_F(DeveloperWiring, ACleanUpReloadsTheSameFolderKeepingTheOldCard)
{
    const URL app = folder("w/app");
    showFolder(app);
    cards->lookups[0].answer->answer(project(app));
    ASSERT_TRUE(test::waitUntil([&] { return projectShown(); }));
    cards->onCleaned({URL::fileURL(app.path() + "/build")});
    ASSERT_EQ(cards->lookups.size(), 2u);
    EXPECT_TRUE(projectShown());
    EXPECT_EQ(cards->shown, std::optional(project(app)));
    ProjectInfo smaller = project(app);
    smaller.scripts.push_back({});
    cards->lookups[1].answer->answer(smaller);
    ASSERT_TRUE(test::waitUntil([&] { return cards->shown == std::optional(smaller); }));
    EXPECT_TRUE(projectShown());
}

// A git change refreshes a project inside the repository that changed, and none whose path
// only begins with the same letters.
TEST_F(DeveloperWiring, AGitChangeRefreshesOnlyAProjectInsideThatRepository)
{
    struct Case {
        const char* project;
        const char* root;
        bool refreshed;
    };
    const std::vector<Case> cases {{"w/app", "w/app-old", false}, {"w/app/sub", "w/app", true},
                                   {"w/app", "w/app", true}, {"w/app", "w/app/sub", false}};
    for (const Case& change : cases) {
        SCOPED_TRACE(std::string(change.project) + " after a change in " + change.root);
        const URL shown = folder(change.project);
        folder(change.root);
        show({});
        showFolder(shown);
        cards->lookups.back().answer->answer(project(shown));
        ASSERT_TRUE(test::waitUntil([&] { return projectShown(); }));
        const int before = cards->gitRefreshes;
        Notification changed {QStringLiteral("VellFilesGitStatusDidChange"), nullptr,
                              {{QStringLiteral("root"), QUrl::fromLocalFile(QString::fromStdString(tree.path(change.root)))}}};
        inspector.gitStatusChanged(changed);
        EXPECT_EQ(cards->gitRefreshes - before, change.refreshed ? 1 : 0);
        // Without a usable root nothing happens.
        inspector.gitStatusChanged({QStringLiteral("VellFilesGitStatusDidChange"), nullptr, {}});
        EXPECT_EQ(cards->gitRefreshes - before, change.refreshed ? 1 : 0);
    }
}

// Two folders: neither project nor Compose card; the container group gets the first item.
TEST_F(DeveloperWiring, TwoFoldersGetNoProjectOrComposeCardAndTheContainerGroupTheFirst)
{
    const URL a = folder("w/a");
    const URL b = folder("w/b");
    show({*FileEntry::fromURL(a), *FileEntry::fromURL(b)});
    EXPECT_TRUE(cards->lookups.empty());
    EXPECT_EQ(cards->composes.back(), std::nullopt);
    EXPECT_EQ(cards->containers.back(), std::optional(a));
    EXPECT_FALSE(projectShown());
    NotificationCenter center;
    inspector.observeDeveloperChanges(center);
    const std::size_t before = cards->containers.size();
    center.post(QStringLiteral("VellFilesContainersChanged"));
    ASSERT_EQ(cards->containers.size(), before + 1);
    EXPECT_EQ(cards->containers.back(), std::optional(a));
    EXPECT_EQ(cards->composes.back(), std::nullopt);
}

// One document with text gets the summary card; code, JSON, a folder or two documents don't.
TEST_F(DeveloperWiring, OnlyOneDocumentWithSentencesGetsTheSummaryCard)
{
    const std::string text = tree.file("notes.txt", "One sentence. Another one.");
    struct Case {
        std::vector<std::string> items;
        bool summary;
    };
    const std::vector<Case> cases {{{text}, true},
                                   {{tree.file("main.c", "int main(void) { return 0; }\n")}, false},
                                   {{tree.file("data.json", "{\"a\": 1}\n")}, false},
                                   {{tree.folder("w/app")}, false},
                                   {{text, tree.file("more.txt", "More text.")}, false}};
    for (const Case& shown : cases) {
        SCOPED_TRACE(shown.items.front());
        std::vector<FileEntry> entries;
        for (const std::string& item : shown.items)
            entries.push_back(entry(item));
        show(entries);
        EXPECT_EQ(inspector.summary()->isVisibleTo(&inspector), shown.summary);
        EXPECT_EQ(inspector.summary()->url().has_value(), shown.summary);
    }
}

// A folder shown first, then another appearance (the card draws itself anew): the card stays
// hidden, as it has no document.
TEST_F(DeveloperWiring, AFolderShownFirstGetsNoSummaryCardWhenTheAppearanceChanges)
{
    showFolder(URL::fileURL(tree.folder("plain"), true));
    ASSERT_FALSE(inspector.summary()->isVisibleTo(&inspector));
    QPalette other = inspector.palette();
    other.setColor(QPalette::Window, QColor(20, 20, 20));
    other.setColor(QPalette::WindowText, QColor(230, 230, 230));
    inspector.setPalette(other);
    QCoreApplication::processEvents();
    EXPECT_FALSE(inspector.summary()->isVisibleTo(&inspector));
    EXPECT_FALSE(inspector.summary()->url());
}

// Files of a container copy that arrive for the shown placeholder: it is shown again as a
// document, with its summary card and a new preview; while previewing is stopped, or for
// other files, nothing happens.
TEST_F(DeveloperWiring, FetchedFilesOfTheShownPlaceholderShowItAgain)
{
    const std::string root = tree.folder("copy");
    const URL file = URL::fileURL(tree.file("copy/report.txt", "The report has one sentence."));
    const CopyProviders copies({std::make_shared<test::FakeCopyProvider>(root)}, nullptr);
    inspector.setCopies(copies, nullptr);
    bool placeholder = true;
    inspector.isPlaceholder = [&](const FileEntry& item) { return placeholder && item.url() == file; };
    NotificationCenter center;
    inspector.observeDeveloperChanges(center);
    show({entry(file.path())});
    EXPECT_FALSE(inspector.summary()->isVisibleTo(&inspector));
    EXPECT_EQ(scheduledPreviews, 0);
    const auto fetched = [&](const std::vector<URL>& urls) {
        center.post(QStringLiteral("VellFilesContainerFilesFetched"), nullptr,
                    {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
    };

    placeholder = false;
    fetched({URL::fileURL(tree.path("copy/other.txt"))});
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(scheduledPreviews, 0);
    fetched({URL::fileURL(tree.path("copy/other.txt")), URL::fileURL(tree.path("copy/./report.txt"))});
    ASSERT_TRUE(test::waitUntil([&] { return scheduledPreviews == 1; }));
    EXPECT_TRUE(inspector.summary()->isVisibleTo(&inspector));
    EXPECT_EQ(inspector.summary()->url(), std::optional(file));

    inspector.stopPreviewing();
    fetched({file});
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(scheduledPreviews, 1);
}

} // namespace
} // namespace vf
