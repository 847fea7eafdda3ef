/*
 * Builds the list of desktop applications that can open a project folder, and narrows a stack's
 * folders to those that can be browsed. A search gathers candidates by known id and by source type
 * on a worker thread, filters them through isEditor, then draws the looks and sorts them back on
 * the calling thread. One main-thread State holds the last list, its expiry and the search in
 * flight, so overlapping callers share one search. installed() waits only while there is no list;
 * after that it answers from the list and calls warm() once the expiry has passed.
 */
#include "Dev/ProjectEditors.h"

#include "Model/FileEntry.h"
#include "Platform/SharedTask.h"
#include "Platform/Spawn.h"
#include "Platform/ResumeContext.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace vf {

namespace ProjectEditors {

namespace {

// Editors offered whenever they are installed, by desktop-file id.
constexpr std::array<std::string_view, 31> knownIDs {
    "geany.desktop", "org.kde.kate.desktop", "org.qt-project.qtcreator.desktop", "code.desktop",
    "code-insiders.desktop", "com.visualstudio.code.desktop", "code-oss.desktop", "codium.desktop",
    "com.vscodium.codium.desktop", "cursor.desktop", "windsurf.desktop", "dev.zed.Zed.desktop",
    "sublime_text.desktop", "jetbrains-idea.desktop", "jetbrains-idea-ce.desktop", "jetbrains-pycharm.desktop",
    "jetbrains-pycharm-ce.desktop", "jetbrains-webstorm.desktop", "jetbrains-phpstorm.desktop",
    "jetbrains-goland.desktop", "jetbrains-clion.desktop", "jetbrains-rider.desktop", "jetbrains-rustrover.desktop",
    "jetbrains-datagrip.desktop", "jetbrains-rubymine.desktop", "jetbrains-studio.desktop",
    "org.gnome.Builder.desktop", "org.kde.kdevelop.desktop", "emacs.desktop", "neovide.desktop",
    "com.google.AndroidStudio.desktop",
};
// Families of editors, tested in this order.
constexpr std::array<std::string_view, 16> prefixes {
    "code", "codium", "com.visualstudio.code", "com.vscodium.", "cursor", "windsurf", "dev.zed.", "sublime_text",
    "com.sublimetext.", "jetbrains-", "com.jetbrains.", "com.google.AndroidStudio", "org.kde.kate", "org.kde.kdevelop",
    "org.gnome.Builder", "neovide",
};
// Never offered: this program itself.
constexpr std::string_view skipped = "dev.vellfiles.VellFiles.desktop";
// The source types whose applications are candidates besides the known ones.
constexpr std::array<const char*, 5> sourceTypes {"text/x-csrc", "text/x-c++src", "text/x-python3", "text/rust", "text/x-go"};

// Looks for a file or URL field code in the Exec line: "tool --new %F" passes, "tool --new" does
// not, because it leaves no place for the folder. A line that cannot be split into words counts as
// taking nothing.
bool takesFiles(const DesktopEntry& entry)
{
    const std::optional<std::vector<DesktopEntry::Word>> words = DesktopEntry::splitExec(entry.exec);
    if (!words)
        return false;
    return std::any_of(words->begin(), words->end(), [](const DesktopEntry::Word& word) {
        return word.text.contains(QLatin1String("%f")) || word.text.contains(QLatin1String("%F"))
            || word.text.contains(QLatin1String("%u")) || word.text.contains(QLatin1String("%U"));
    });
}

// An unset apps means no search has finished yet; a search that found nothing stores an empty
// list, which is served until it expires like any other.
struct State {
    std::optional<std::vector<OpenWithApp>> apps;
    std::chrono::steady_clock::time_point until {};
    SharedTask<void> reading;
    Search search;
    Clock clock;
};

State& state()
{
    assertMainThread();
    // Never deleted, so the state is not torn down with the other statics at exit.
    static State* const made = new State;
    return *made;
}

std::chrono::steady_clock::time_point now()
{
    const State& held = state();
    return held.clock ? held.clock() : std::chrono::steady_clock::now();
}

QCoro::Task<void> warmUp()
{
    State& held = state();
    // Named before it is awaited: g++ 12 mishandles temporaries inside co_await.
    QCoro::Task<std::vector<OpenWithApp>> search = held.search ? held.search() : findOffMain();
    std::vector<OpenWithApp> found = co_await std::move(search);
    // Fetching the state again also asserts that the coroutine resumed on the main thread.
    State& after = state();
    after.apps = std::move(found);
    // The lifetime counts from the end of the search: one that starts at 0 s and finishes at 2 s
    // is served as fresh until 32 s.
    after.until = now() + lifetime;
    // warm() takes a valid task for a running search, so without this no later search would start.
    after.reading = {};
}

} // namespace

bool isEditor(const QString& id, const DesktopEntry& entry)
{
    // These exclusions come first so that they also hold for ids in knownIDs.
    if (entry.terminal || entry.hidden || entry.noDisplay || !takesFiles(entry))
        return false;
    const std::string name = id.toStdString();
    if (name == skipped)
        return false;
    if (std::find(knownIDs.begin(), knownIDs.end(), name) != knownIDs.end())
        return true;
    // Catches variants that are not listed: "jetbrains-clion-nightly.desktop" passes through
    // "jetbrains-".
    if (std::any_of(prefixes.begin(), prefixes.end(), [&name](std::string_view prefix) { return name.starts_with(prefix); }))
        return true;
    return entry.categories.contains(QLatin1String("Development"))
        && (entry.categories.contains(QLatin1String("IDE")) || entry.categories.contains(QLatin1String("TextEditor")));
}

std::vector<Found> find(const MimeApplications::Environment& environment)
{
    std::vector<MimeApplications::Application> candidates;
    // Known ids go first, so an application that also turns up under a source type keeps this
    // earlier candidate.
    for (std::string_view id : knownIDs) {
        if (auto application = MimeApplications::application(QString::fromLatin1(id.data(), qsizetype(id.size())), environment))
            candidates.push_back(std::move(*application));
    }
    for (const char* type : sourceTypes) {
        for (MimeApplications::Application& application : MimeApplications::forType(QString::fromLatin1(type), environment).applications)
            candidates.push_back(std::move(application));
    }
    std::set<std::string> seen;
    std::vector<Found> found;
    for (const MimeApplications::Application& application : candidates) {
        // The entry file is the identity, since one application can appear under several source
        // types. It is marked as seen before the test, so a rejected file is not tested again.
        if (!seen.insert(application.entry.file).second || !isEditor(application.id, application.entry))
            continue;
        found.push_back({URL::fileURL(application.entry.file), FinderLook::source(application.entry)});
    }
    return found;
}

QCoro::Task<std::vector<OpenWithApp>> findOffMain()
{
    auto work = [] { return find(); };
    const std::vector<Found> found = co_await OwnThread::run(std::move(work));
    std::vector<OpenWithApp> apps;
    for (const Found& each : found)
        apps.push_back(OpenWithApp {each.url, FinderLook::draw(each.source), false});
    // Stable, so applications whose names compare equal stay in the order find() gave them.
    std::stable_sort(apps.begin(), apps.end(), [](const OpenWithApp& a, const OpenWithApp& b) {
        return Collation::localizedStandardCompare(a.look.name, b.look.name) < 0;
    });
    co_return apps;
}

void warm()
{
    State& held = state();
    if (held.reading.isValid())
        return;
    // The task can run to its end inside start(), when warmUp has already cleared reading. Storing
    // it after that would leave a finished task there and block later searches.
    SharedTask<void> started = SharedTask<void>::start([](const CancelToken&) { return warmUp(); });
    // A search that answered at once has already stored its list.
    if (!started.isFinished())
        state().reading = std::move(started);
}

QCoro::Task<std::vector<OpenWithApp>> installed()
{
    State& held = state();
    if (!held.apps) {
        warm();
        // A copy of its own, because warmUp clears the shared one before this caller resumes. It
        // is invalid when the search already finished inside warm().
        const SharedTask<void> reading = state().reading;
        if (reading.isValid())
            co_await reading.value();
        co_return state().apps.value_or(std::vector<OpenWithApp> {});
    }
    // A stale list still answers; the search behind it serves the next call.
    std::vector<OpenWithApp> answer = *held.apps;
    // The answer was copied first because a search that finishes inside warm() replaces the list.
    // A list counts as stale from the exact moment of its expiry.
    if (now() >= held.until)
        warm();
    co_return answer;
}

bool open(const URL& folder, const URL& application)
{
    // The entry is read again at each opening, so an application removed since the search gives
    // false.
    const std::optional<DesktopEntry> entry = DesktopEntry::read(application.path());
    return entry && ApplicationLaunch::open(*entry, {folder});
}

void setSearch(Search search)
{
    state().search = std::move(search);
}

void setClock(Clock clock)
{
    state().clock = std::move(clock);
}

void reset()
{
    // Only the list, its expiry and the task are dropped; an injected search or clock stays in
    // place.
    State& held = state();
    held.apps.reset();
    held.reading = {};
    held.until = {};
}

} // namespace ProjectEditors

namespace StackProjects {

namespace {

// Both parameters are taken by value so that they live in the coroutine across the wait.
QCoro::Task<void> openExisting(std::vector<URL> folders, std::function<void(std::vector<URL>)> action)
{
    std::vector<URL> found = co_await existing(std::move(folders));
    if (found.empty()) {
        Sounds::beep();
        co_return;
    }
    if (action)
        action(std::move(found));
}

} // namespace

QCoro::Task<std::vector<URL>> existing(std::vector<URL> folders)
{
    auto work = [folders = std::move(folders)] {
        std::vector<URL> kept;
        for (const URL& folder : folders)
            if (FileEntry::isNavigableFolder(folder))
                kept.push_back(folder);
        return kept;
    };
    co_return co_await OwnThread::run(std::move(work));
}

void open(std::vector<URL> folders, std::function<void(std::vector<URL>)> action)
{
    // The action may run after open() has returned, so whatever it captures must live that long.
    spawn(openExisting(std::move(folders), std::move(action)), "StackProjects.open");
}

} // namespace StackProjects
} // namespace vf
