#include "App/BrowserContextMenu.h"
#include "App/MainMenu.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "Commands/CommandMenuItem.h"
#include "History/OperationLog.h"
#include "Inspecting/InspectorInformation.h"
#include "Inspector/InspectorViewController.h"
#include "PreviewsView/ArchiveOutlineModel.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/FallbackPreview.h"
#include "PreviewsView/MediaPreviewView.h"
#include "PreviewsView/MediaTimelineView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewItemView.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "PreviewsView/QuickLookPanelWindow.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/MediaSamples.h"
#include "TestSupport/PictureBytes.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "PreviewKeyFixture.h"
#include "TestSupport/BackgroundSettled.h"

#include <QApplication>
#include <QAudioDevice>
#include <QContextMenuEvent>
#include <QMediaDevices>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QTest>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Space on one picture opens the program's preview window with the picture; Space again closes it.
TEST_F(AppPreviewKey, SpaceOnOnePictureShowsItInThePreviewWindowAndSpaceAgainClosesIt)
{
    const std::string photo = tree.file("photos/photo.png", test::bytes(test::encodedPicture(640, 400)));
    tree.file("photos/notes.txt", "notes\n");
    BrowserViewController& pane = open(tree.path("photos"), 2);
    pane.select({URL::fileURL(photo)}, true);
    EXPECT_TRUE(quickLookMenuEnabled());

    pressSpace();
    ASSERT_TRUE(m_services->previews().content());
    EXPECT_EQ(m_services->previews().content()->url(), URL::fileURL(photo));
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("photo.png"));
    // The picture itself, decoded off the main thread, not the type's icon.
    ASSERT_TRUE(test::waitUntil([&] {
        QuickLookPreviewView* host = panel->itemView()->cardView();
        return host && host->card() && host->card()->picture() == FallbackPreview::Picture::decoded;
    }));
    const QSize decoded = panel->itemView()->cardView()->card()->decodedPicture().size();
    EXPECT_EQ(decoded.width() * 400, decoded.height() * 640);

    pressSpace();
    EXPECT_FALSE(m_services->previews().content());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(nothingPreviewed());

    // Space in the preview window closes it as well.
    pressSpace();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(nothingPreviewed());
}

// An archive the panel lists in its browser, with nothing previewed beside it: the archive's
// members are not shown a second time in the detail pane.
bool listsTheArchive(PreviewPanel& panel)
{
    PreviewBrowserController* browser = panel.content();
    return browser && browser->split()->browserVisible() && browser->outlineModel()->rowCount() == 1
        && !browser->session().isLoading() && !panel.itemView()->richView();
}

// Space on a source file opens the preview window with its own view; on an archive, the panel's
// browser lists the archive.
TEST_F(AppPreviewKey, SpaceShowsCodeAndArchivesInTheirOwnViews)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    const std::string json = tree.file("kinds/config.json", "{\"a\": [1, 2]}\n");
    tree.file("kinds/inside/a.txt", "a\n");
    ASSERT_TRUE(test::shell("cd '" + tree.path("kinds") + "' && tar -cf bundle.tar inside && rm -r inside"));
    const std::string tar = tree.path("kinds/bundle.tar");
    BrowserViewController& pane = open(tree.path("kinds"), 2);
    const struct {
        std::string path;
        std::function<bool(PreviewPanel&)> isItsView;
    } cases[] = {
        {json, [](PreviewPanel& panel) {
             PreviewView* view = panel.itemView()->richView();
             return dynamic_cast<CodePreviewView*>(view) && !view->messageView() && !view->isLoading();
         }},
        // listed by the archive service: the folder it holds is a row
        {tar, listsTheArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        pane.select({URL::fileURL(c.path)}, true);
        pressSpace();
        PreviewPanel* panel = previewPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());
        // It loads and stays: no fallback to the card once the load has ended.
        ASSERT_TRUE(test::waitUntil([&] { return c.isItsView(*panel); }));
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_TRUE(c.isItsView(*panel));
        EXPECT_EQ(panel->itemView()->cardView(), nullptr);
        ASSERT_TRUE(focusIsIn(panel));
        pressSpace();
        EXPECT_TRUE(nothingPreviewed());
    }
}

// Space on a film opens the preview window playing it: its length, chapters and a transport bar
// whose play button plays it; Space again closes the window and lets the player go.
TEST_F(AppPreviewKey, SpaceOnAFilmPlaysItInThePreviewWindow)
{
    const std::string film = test::chapteredWebM(tree, "films/film.webm");
    ASSERT_FALSE(film.empty());
    BrowserViewController& pane = open(tree.path("films"), 1);
    pane.select({URL::fileURL(film)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    QPointer<MediaPreviewView> media;
    // A starved machine (every test program at once, as an unprivileged user) took longer than
    // 20 s to open the film's player.
    ASSERT_TRUE(test::waitUntil([&] {
        media = dynamic_cast<MediaPreviewView*>(panel->itemView()->richView());
        return media && media->transportBar()->isVisible();
    }, 60s));
    EXPECT_EQ(media->footer()->leading()->text(), QStringLiteral("0:00:04"));
    EXPECT_EQ(media->chapters()->itemText(1), QStringLiteral("0:00:01 · Main part"));
    EXPECT_EQ(panel->itemView()->cardView(), nullptr);
    // The storyboard comes from the confined worker.
    ASSERT_TRUE(test::waitUntil([&] { return media->storyboardView()->isVisible(); }, 20s))
        << media->footer()->trailing()->text().toStdString();
    EXPECT_EQ(media->storyboardView()->pictureCount(), 8u);
    EXPECT_EQ(media->footer()->trailing()->text(), QStringLiteral("Hover to inspect · Click to seek"));

    QTest::mouseClick(media->playButton(), Qt::LeftButton);
    EXPECT_EQ(media->playSymbol(), QStringLiteral("pause.fill"));
    EXPECT_TRUE(test::waitUntil([&] { return media->playhead() >= 1; }, 60s));
    // A click halfway along the scrubber moves playback to the middle and playing goes on.
    MediaScrubber* scrubber = media->scrubber();
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 2, MediaScrubber::barHeight / 2));
    EXPECT_NEAR(media->playhead(), 2, 0.05);
    EXPECT_EQ(media->playSymbol(), QStringLiteral("pause.fill"));
    EXPECT_TRUE(test::waitUntil([&] { return media->playhead() > 2.5; }, 10s));

    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    EXPECT_TRUE(nothingPreviewed());
    EXPECT_TRUE(!media || !media->player());
}

// A film with sound plays whether or not the machine has a sound device: without one it plays
// muted and its mute button says why; its transport buttons show their pictures either way.
TEST_F(AppPreviewKey, AFilmWithSoundPlaysWithOrWithoutASoundDevice)
{
    const std::string film = test::h264MP4(tree, "films/film.mp4");
    ASSERT_FALSE(film.empty());
    BrowserViewController& pane = open(tree.path("films"), 1);
    pane.select({URL::fileURL(film)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    QPointer<MediaPreviewView> media;
    // A starved machine (every test program at once, as an unprivileged user) took longer than
    // 20 s to open the film's player.
    ASSERT_TRUE(test::waitUntil([&] {
        media = dynamic_cast<MediaPreviewView*>(panel->itemView()->richView());
        return media && media->transportBar()->isVisible();
    }, 60s));
    EXPECT_FALSE(media->playButton()->icon().isNull());
    EXPECT_FALSE(media->muteButton()->icon().isNull());
    QTest::mouseClick(media->playButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return media && media->playhead() >= 1; }, 60s))
        << (panel->itemView()->richView() && panel->itemView()->richView()->messageView() ? "a message shows" : "");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->messageView(), nullptr);
    if (QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_EQ(media->muteSymbol(), QStringLiteral("speaker.slash.fill"));
        EXPECT_TRUE(media->muteButton()->toolTip().contains(QStringLiteral("no sound device")))
            << media->muteButton()->toolTip().toStdString();
    } else {
        EXPECT_EQ(media->muteButton()->toolTip(), QStringLiteral("Mute"));
    }
    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    EXPECT_TRUE(nothingPreviewed());
}

// Space on a sound shows its waveform, analysed without a click.
TEST_F(AppPreviewKey, SpaceOnASoundShowsItsWaveform)
{
    const std::string sound = test::toneWAV(tree, "sounds/tone.wav", 3);
    ASSERT_FALSE(sound.empty());
    BrowserViewController& pane = open(tree.path("sounds"), 1);
    pane.select({URL::fileURL(sound)}, true);
    pressSpace();
    PreviewPanel* panel = previewPanel();
    ASSERT_NE(panel, nullptr);
    QPointer<MediaPreviewView> media;
    ASSERT_TRUE(test::waitUntil([&] {
        media = dynamic_cast<MediaPreviewView*>(panel->itemView()->richView());
        return media && media->waveformView() && media->waveformView()->waveform().has_value();
    }, 20s));
    EXPECT_TRUE(media->waveformView()->isVisible());
    EXPECT_EQ(media->waveformView()->waveform()->peaks.size(), AudioWaveform::binLimit);
    EXPECT_EQ(media->footer()->trailing()->text(), QStringLiteral("Click waveform to seek"));
    // A click on the waveform seeks there.
    AudioWaveformView* waveform = media->waveformView();
    QTest::mouseClick(waveform, Qt::LeftButton, {}, QPoint(waveform->width() / 2, waveform->height() / 2));
    EXPECT_NEAR(media->playhead(), 1.5, 0.05);

    ASSERT_TRUE(focusIsIn(panel));
    pressSpace();
    EXPECT_TRUE(nothingPreviewed());
}

// Space closes the preview window whichever of its views has the keyboard, the one it gave the
// focus to on opening or the next one Tab reaches (the "Wrap Lines" switch, an outline, a
// transport button), and never changes the wrapping setting on the way.
TEST_F(AppPreviewKey, SpaceClosesEveryPreviewWhateverHasTheFocus)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    const std::string code = tree.file("kinds/main.cpp", "int main()\n{\n    return 0;   // " + std::string(300, 'x') + "\n}\n");
    const std::string json = tree.file("kinds/config.json", "{\"a\": [1, 2]}\n");
    tree.file("kinds/inside/a.txt", "a\n");
    ASSERT_TRUE(test::shell("cd '" + tree.path("kinds") + "' && tar -cf bundle.tar inside && rm -r inside"));
    const std::string tar = tree.path("kinds/bundle.tar");
    const std::string film = test::chapteredWebM(tree, "kinds/film.webm");
    ASSERT_FALSE(film.empty());
    const std::string photo = tree.file("kinds/photo.png", test::bytes(test::encodedPicture(640, 400)));
    BrowserViewController& pane = open(tree.path("kinds"), 5);
    const auto loaded = [](PreviewPanel& panel) {
        if (listsTheArchive(panel))
            return true;
        PreviewItemView* item = panel.itemView();
        if (auto* card = item->cardView())
            return card->card() && card->card()->picture() == FallbackPreview::Picture::decoded;
        PreviewView* view = item->richView();
        if (auto* media = dynamic_cast<MediaPreviewView*>(view))
            return media->transportBar()->isVisible();
        auto* text = dynamic_cast<CodePreviewView*>(view);
        return text && text->wrapsLines().has_value();
    };
    const bool wrapping = m_services->preferences().previewWrapLines();
    for (const std::string& path : {code, json, tar, film, photo}) {
        for (const int tabs : {0, 1}) {
            SCOPED_TRACE(path + " after " + std::to_string(tabs) + " Tab");
            pane.select({URL::fileURL(path)}, true);
            pressSpace();
            PreviewPanel* panel = previewPanel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(panel->isVisible());
            ASSERT_TRUE(test::waitUntil([&] { return loaded(*panel); }, 20s));
            ASSERT_TRUE(focusIsIn(panel));
            for (int i = 0; i < tabs; ++i)
                press(Qt::Key_Tab);
            ASSERT_TRUE(focusIsIn(panel));
            pressSpace();
            EXPECT_FALSE(panel->isVisible());
            EXPECT_TRUE(nothingPreviewed());
            EXPECT_EQ(m_services->preferences().previewWrapLines(), wrapping);
            ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }))
                << "the keyboard goes back to the list";
        }
    }
}

// In the several-item panel the arrows walk the items even while a code view, which would move
// its caret with them, has the keyboard.
TEST_F(AppPreviewKey, DownInTheSeveralItemPanelShowsTheNextItemWhileCodeIsShown)
{
    std::vector<URL> files;
    for (const char* name : {"a.cpp", "b.cpp", "c.cpp"})
        files.push_back(URL::fileURL(tree.file(std::string("code/") + name, "int x = 1;\nint y = 2;\nint z = 3;\n")));
    BrowserViewController& pane = open(tree.path("code"), 3);
    pane.select(files, true);
    pressSpace();
    ASSERT_TRUE(test::waitUntil([&] { return quickLook() && quickLook()->isVisible(); }));
    QuickLookPanelWindow* panel = quickLook();
    CodePreviewView* view = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        view = dynamic_cast<CodePreviewView*>(panel->itemView()->richView());
        return view && view->wrapsLines().has_value() && view->textView()->isVisible();
    }, 20s));
    const std::optional<URL> first = panel->currentPreviewItem();
    ASSERT_TRUE(first);
    // The user clicks into the text: its caret has the keyboard.
    QWidget* text = view->textView()->viewport();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(20, 5));
    ASSERT_TRUE(focusIsIn(panel));
    ASSERT_TRUE(QApplication::focusWidget() == view->textView() || QApplication::focusWidget() == text);

    press(Qt::Key_Down);
    EXPECT_EQ(pane.selectedURLs(), files) << "the pane keeps its three";
    EXPECT_EQ(*first, files[0]);
    EXPECT_EQ(panel->currentPreviewItem(), files[1]);
    EXPECT_EQ(panel->itemView()->item(), files[1]);
    pressSpace();
    EXPECT_FALSE(panel->isVisible());
}

// Six selected files go to the several-item panel: the first shows, "1 of 6" below, the six
// names beside. The arrows walk the six and the pane keeps all six selected; a click on a name
// shows that item.
TEST_F(AppPreviewKey, SixFilesOpenTheSeveralItemPanelWhichCountsListsAndWalksThem)
{
    std::vector<URL> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt"})
        files.push_back(URL::fileURL(tree.file(std::string("notes/") + name, name)));
    BrowserViewController& pane = open(tree.path("notes"), 7);
    const std::vector<URL> six(files.begin(), files.begin() + 6);
    pane.select(six, true);

    pressSpace();
    ASSERT_TRUE(test::waitUntil([&] { return quickLook() && quickLook()->isVisible(); }));
    QuickLookPanelWindow* panel = quickLook();
    EXPECT_FALSE(m_services->previews().content());
    ASSERT_NE(panel->dataSource(), nullptr);
    EXPECT_EQ(panel->dataSource()->numberOfPreviewItems(), 6);
    EXPECT_EQ(panel->dataSource()->previewItem(5), files[5]);
    EXPECT_EQ(panel->dataSource()->previewItem(6), std::nullopt);
    EXPECT_EQ(panel->currentPreviewItem(), files[0]);
    EXPECT_EQ(panel->counter()->text().toStdString(), "1 of 6");
    EXPECT_TRUE(panel->counter()->isVisible());
    QListWidget& list = *panel->itemList();
    ASSERT_TRUE(list.isVisible());
    QStringList names;
    for (int row = 0; row < list.count(); ++row)
        names << list.item(row)->text();
    EXPECT_EQ(names, (QStringList {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}));
    EXPECT_EQ(list.currentRow(), 0);

    ASSERT_TRUE(focusIsIn(panel));
    // Each key from where the last one left it; the pane's six stay selected throughout.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int shown;
    } steps[] = {
        {Qt::Key_Down, {}, 1}, {Qt::Key_Right, {}, 2}, {Qt::Key_Up, {}, 1}, {Qt::Key_Down, Qt::ShiftModifier, 2},
        {Qt::Key_Down, {}, 3}, {Qt::Key_Down, {}, 4}, {Qt::Key_Down, {}, 5}, {Qt::Key_Down, {}, 5},
        {Qt::Key_Left, {}, 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.key) + " to " + std::to_string(step.shown));
        press(step.key, step.modifiers);
        EXPECT_EQ(panel->currentPreviewItem(), files[std::size_t(step.shown)]);
        EXPECT_EQ(panel->itemView()->item(), files[std::size_t(step.shown)]);
        EXPECT_EQ(panel->counter()->text().toStdString(), std::to_string(step.shown + 1) + " of 6");
        EXPECT_EQ(list.currentRow(), step.shown);
        EXPECT_EQ(pane.selectedURLs(), six);
    }

    // A click on a name shows it; the keyboard stays in the panel.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(1)).center());
    EXPECT_EQ(panel->currentPreviewItem(), files[1]);
    EXPECT_EQ(panel->counter()->text().toStdString(), "2 of 6");
    EXPECT_EQ(pane.selectedURLs(), six);
    ASSERT_TRUE(focusIsIn(panel));

    pressSpace();
    EXPECT_FALSE(panel->isVisible());

    // The panel goes with the window whose items it shows.
    pane.select({files[0], files[1]}, true);
    pressSpace();
    ASSERT_TRUE(panel->isVisible());
    delegate.reset();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->dataSource(), nullptr);
}

// Space belongs to the name editor while renaming, and does nothing without a selection; the
// menu item is off in both cases.
TEST_F(AppPreviewKey, SpaceWhileRenamingOrWithNothingSelectedPreviewsNothing)
{
    const URL report = URL::fileURL(tree.file("docs/report.txt", "text"));
    BrowserViewController& pane = open(tree.path("docs"), 1);

    pane.outline()->clearSelection();
    ASSERT_TRUE(pane.selectedURLs().empty());
    EXPECT_FALSE(quickLookMenuEnabled());
    pressSpace();
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(nothingPreviewed());

    pane.select({report}, true);
    pane.outline()->setFocus();
    press(Qt::Key_F2);
    const auto editor = [&]() -> QLineEdit* {
        const auto field = std::dynamic_pointer_cast<NameCellField>(pane.nameEditor().renaming().field());
        return field ? field->editor() : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr; }));
    EXPECT_FALSE(quickLookMenuEnabled());
    ASSERT_EQ(QApplication::focusWidget(), editor());
    pressSpace();
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(nothingPreviewed());
    EXPECT_TRUE(editor()->text().contains(QLatin1Char(' ')));
    press(Qt::Key_Escape);
}

// Get Info of a context menu is for the selection, folder and mode the menu was made for; a fresh
// menu's item, and the command without a represented object, fill the inspector.
TEST_F(AppPreviewKey, GetInfoFromAStaleContextMenuIsOffAndFromAFreshOneFillsTheInspector)
{
    const URL a = URL::fileURL(tree.file("work/a.txt", "aaaa"));
    const URL b = URL::fileURL(tree.file("work/b.txt", "bb"));
    tree.file("elsewhere/x.txt", "x");
    BrowserViewController& pane = open(tree.path("work"), 2);
    MainSplitViewController& split = m_window->split();
    ASSERT_TRUE(split.isInspectorCollapsed());

    // The selection changed.
    pane.select({a}, true);
    QAction* stale = getInfoOfContextMenu(pane, a);
    ASSERT_NE(stale, nullptr);
    EXPECT_TRUE(stale->isEnabled());
    const Sent before = sent(*stale);
    pane.select({b}, true);
    EXPECT_FALSE(validatesEnabled(before));
    stale->trigger();
    EXPECT_TRUE(split.isInspectorCollapsed());
    closeMenus();

    // The mode changed.
    stale = getInfoOfContextMenu(pane, b);
    ASSERT_NE(stale, nullptr);
    const Sent beforeMode = sent(*stale);
    EXPECT_TRUE(validatesEnabled(beforeMode));
    pane.modes().setMode(BrowserViewMode::grid, false);
    EXPECT_FALSE(validatesEnabled(beforeMode));
    pane.modes().setMode(BrowserViewMode::list, false);
    closeMenus();

    // A fresh menu: the inspector opens with the item's card.
    pane.select({a}, true);
    QAction* fresh = getInfoOfContextMenu(pane, a);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isEnabled());
    fresh->trigger();
    closeMenus();
    EXPECT_FALSE(split.isInspectorCollapsed());
    InspectorViewController* inspector = split.inspector();
    EXPECT_EQ(inspector->shownURLs(), std::vector<URL> {a});
    // Its content preview: the rich one, or the card it falls back to.
    ASSERT_TRUE(test::waitUntil([&] { return inspector->richPreview() || inspector->preview()->previewItem() == a; }));

    // No represented object: the current selection, as the command palette sends it.
    pane.select({a, b}, true);
    split.toggleInspector();
    ASSERT_TRUE(split.isInspectorCollapsed());
    EXPECT_TRUE(MainMenu::dispatcher(m_window->window()).perform(CommandItem("getInfo:")));
    EXPECT_FALSE(split.isInspectorCollapsed());
    EXPECT_EQ(inspector->shownURLs(), (std::vector<URL> {a, b}));
    EXPECT_EQ(inspector->titleText(), QStringLiteral("2 items"));
    // Their size on disk follows once it is summed off the main thread.
    EXPECT_EQ(inspector->subtitleText(), QStringLiteral("Calculating…"));
    ASSERT_TRUE(test::waitUntil([&] { return !inspector->isSumming(); }));
    struct stat first {}, second {};
    ASSERT_EQ(::stat(a.path().c_str(), &first), 0);
    ASSERT_EQ(::stat(b.path().c_str(), &second), 0);
    EXPECT_EQ(inspector->subtitleText(),
              InspectorInformation::allocationText((first.st_blocks + second.st_blocks) * 512, true));

    // The folder changed.
    stale = getInfoOfContextMenu(pane, a);
    ASSERT_NE(stale, nullptr);
    const Sent beforeNavigation = sent(*stale);
    const std::vector<URL> selected = pane.selectedURLs();
    m_window->go(Destination::folder(URL::fileURL(tree.path("elsewhere"), true)));
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
    m_window->go(Destination::folder(URL::fileURL(tree.path("work"), true)));
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 2; }));
    // The same items selected again in the same folder and mode: the pane moved on meanwhile.
    pane.select(selected, true);
    ASSERT_EQ(pane.selectedURLs(), selected);
    EXPECT_FALSE(validatesEnabled(beforeNavigation));
    closeMenus();
}

} // namespace
} // namespace vf
