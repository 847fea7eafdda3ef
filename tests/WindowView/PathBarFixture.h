#pragma once

#include "Browser/BrowserServices.h"
#include "PathBar/PathComponents.h"
#include "PathBar/PathSuggestions.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "WindowFixture.h"
#include "PathBarView/PathBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vf::test {

// Beeps heard since the test process switched sounds on.
inline std::atomic<int> beeps {0};
inline void countBeep()
{
    ++beeps;
}

// A path bar in a shown window of its own, over a home folder in the test's tree.
class PathBarFixture : public WindowFixture {
protected:
    std::string home = tree.folder("home");
    ScopedVariable homeVariable {"HOME", home};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    // Reads the bar started (the places check) read HOME: they end before it is put back.
    ~PathBarFixture() override
    {
        window.reset();
        waitUntil([] { return OwnThread::liveThreads() == 0; }, std::chrono::seconds(10));
    }

    static void SetUpTestSuite() { Sounds::useApplicationSounds(&countBeep); }

    PathComponents::Lookups lookups()
    {
        PathComponents::Lookups l = PathComponents::live(services.archiveCache());
        l.home = home;
        l.rootName = [] { return QStringLiteral("Computer"); };
        return l;
    }

    PathSuggestions::Sources sources()
    {
        PathSuggestions::Sources s = PathSuggestions::live(services.preferences(), services.places());
        s.visited = [](std::size_t) { return std::vector<URL>(); };
        s.lookupRoots = [](const std::vector<URL>&) { return std::vector<URL>(); };
        return s;
    }

    // Sources a test sets before making its bar; sources() when none.
    std::optional<PathSuggestions::Sources> ownSources;

    // A bar as the toolbar holds it (or as a pane header does), shown at the width.
    PathBar& makeBar(int width = 520, bool embedded = false)
    {
        auto* bar = new PathBar(services.preferences(), services.places(), services.copies(), services.archiveCache(),
                                services.folderNames(), services.icons(), embedded, ownSources ? *ownSources : sources(),
                                lookups(), window.get());
        bar->setGeometry(10, 10, width, PathBar::windowBarHeight);
        window->resize(width + 20, 300);
        window->show();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        return *bar;
    }

    // Where a recording bar sent the window.
    struct Navigation {
        URL folder;
        std::optional<URL> item;
    };
    std::vector<Navigation> navigations;
    int activations = 0;
    int finishes = 0;

    // A bar as makeBar() makes it that records its navigations, activations and ends of editing.
    PathBar& recordingBar(int width = 520)
    {
        PathBar& made = makeBar(width);
        made.onNavigate = [this](const URL& folder, const std::optional<URL>& item) { navigations.push_back({folder, item}); };
        made.onActivate = [this] { ++activations; };
        made.onFinishEditing = [this] { ++finishes; };
        return made;
    }

    // Replaces the field's text by typing.
    static void type(PathBar& bar, const QString& text)
    {
        bar.field()->selectAll();
        QTest::keyClicks(bar.field(), text);
    }

    URL homeFolder(std::string_view relative = {})
    {
        return URL::fileURL(relative.empty() ? home : tree.folder("home/" + std::string(relative)), true);
    }
};

} // namespace vf::test
