/*
 * Gives the container card tests a view in a shown window, with copies and a store that the test
 * controls, and helpers that read the widgets back. A test changes the store or the laid-out
 * copies, lets the view act, and then looks at the recorded command files and opened URLs or at
 * titles, rows and colours. Copies are looked up by folded paths, so the keys a test enters must
 * have that form: standardized and without a trailing slash.
 */
#pragma once

#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/ContainerInspectorView.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorRows.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "WindowSheets/ElidedLabel.h"

#include "TestSupport/TempTree.h"

#include <QLabel>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace vf::test {

// Turns /c/engine/web/ into /c/engine/web, so both spellings find the same entry. The root keeps
// its one slash.
inline std::string folded(const URL& url)
{
    std::string path = url.lexicallyStandardized().path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// Container copies laid out by the test: tops with their records, stack folders, engine folders.
class LaidOutCopies final : public ContainerCopyStore {
public:
    // Keyed by the folded path of the copy's top folder; a key that ended in a slash would match
    // nothing below it.
    std::map<std::string, ContainerSource> tops;
    std::set<std::string> stacks;
    // From the folder's path to the engine's name; the socket and the version are fixed in
    // engineFolder.
    std::map<std::string, QString> engines;

    std::optional<Copy> copy(const URL& containing) const override
    {
        const std::string path = folded(containing);
        // The slash in the prefix keeps /c/engine/web from claiming /c/engine/web2. The map is
        // sorted, so of two nested tops the outer one is met first and wins.
        for (const auto& [top, source] : tops)
            if (path == top || path.starts_with(top + "/"))
                return Copy {source, URL::fileURL(top, true)};
        return std::nullopt;
    }
    bool isStack(const URL& url) const override { return stacks.contains(folded(url)); }
    std::optional<ContainerEngine> engineFolder(const URL& url) const override
    {
        const auto found = engines.find(folded(url));
        if (found == engines.end())
            return std::nullopt;
        return ContainerEngine {"/run/engine.sock", found->second, QStringLiteral("1.41")};
    }
};

// A store of the test's contents, changed by the test.
class SetStore final : public ContainerStore {
public:
    using ContainerStore::ContainerStore;
    // Keeps the current engine. Leaving out busy hands over an empty map, not the earlier one.
    void set(std::vector<ContainerInfo> containers, std::map<QString, ContainerAction> busy = {})
    {
        replaceContents(engine(), std::move(containers), std::move(busy));
    }
    // Passing no engine stands for a store without one.
    void replace(std::optional<ContainerEngine> engine, std::vector<ContainerInfo> containers)
    {
        replaceContents(std::move(engine), std::move(containers));
    }
};

// A container with an id of 64 hexadecimal digits made from `digit`.
inline ContainerInfo listed(const QString& name, ContainerInfo::State state, char digit = 'a')
{
    ContainerInfo info;
    // Containers made with the same digit share an id, so a list of several needs a different
    // digit for each.
    info.id = QString(64, QLatin1Char(digit));
    info.name = name;
    info.image = QStringLiteral("busybox:1");
    info.state = state;
    info.status = QStringLiteral("Up 3 hours");
    return info;
}

// The container's own name becomes its service name: web in the project shop is the service web.
inline ContainerInfo inStack(ContainerInfo info, const QString& project, std::optional<QString> directory = std::nullopt)
{
    info.compose = ComposeLabels {project, info.name, std::move(directory)};
    return info;
}

// Uses the socket, version and engine name of the fixture's store, so the copy and the listed
// container belong to one engine.
inline ContainerSource sourceOf(const ContainerInfo& info)
{
    return ContainerSource {"/run/engine.sock", QStringLiteral("1.41"), QStringLiteral("Podman"), info.id, info.name};
}

// The view over the test's copies and store, in a shown window; shells and terminals recorded.
struct ContainerCardFixture {
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    LaidOutCopies copies;
    SetStore store {ContainerEngine {"/run/engine.sock", QStringLiteral("Podman"), QStringLiteral("1.41")}};
    std::vector<std::pair<QString, std::string>> commandFiles;
    std::vector<URL> opened;
    // Declared after the preferences, copies and store, so it is destroyed before them. The view
    // is its child and goes with it while the objects it was given still exist.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ContainerInspectorView* view;

    explicit ContainerCardFixture(bool liveTerminal = false)
    {
        ContainerInspectorView::Actions actions;
        // Records the name and body and reports success, so the test can compare the command
        // without a shell being started. The callbacks hold this, so the fixture must stay where
        // it was built.
        actions.openCommandFile = [this](QString name, std::string body) -> QCoro::Task<bool> {
            commandFiles.emplace_back(std::move(name), std::move(body));
            co_return true;
        };
        if (!liveTerminal)
            actions.openTerminalIn = [](URL) -> QCoro::Task<bool> { co_return false; };
        view = new ContainerInspectorView(prefs, copies, store, std::move(actions), window.get());
        view->onOpen = [this](const URL& url) { opened.push_back(url); };
        window->resize(320, 900);
        view->resize(320, 900);
        // Child widgets count as visible only once their window is shown.
        window->show();
    }

    // Lays out the container's copy under /c/<name>.
    URL top(const ContainerInfo& info)
    {
        // A container named web gets /c/engine/web. The name is the key, so a second container of
        // that name replaces the first one's record.
        const std::string path = "/c/engine/" + info.name.toStdString();
        copies.tops[path] = sourceOf(info);
        return URL::fileURL(path, true);
    }
};

// Searches all levels below the widget, hidden children included. Null gives an empty list.
template<class W>
std::vector<W*> all(QWidget* in)
{
    if (!in)
        return {};
    const QList<W*> found = in->findChildren<W*>();
    return std::vector<W*>(found.begin(), found.end());
}

inline std::vector<QString> buttonTitles(QWidget* in)
{
    std::vector<QString> titles;
    for (ActionButton* button : in->findChildren<ActionButton*>())
        titles.push_back(button->text());
    return titles;
}

// Compares the whole title, and gives null if no button has it.
inline ActionButton* button(QWidget* in, const QString& title)
{
    for (ActionButton* found : in->findChildren<ActionButton*>())
        if (found->text() == title)
            return found;
    return nullptr;
}

inline std::vector<QString> rowTitles(QWidget* in)
{
    std::vector<QString> titles;
    if (auto* rows = in->findChild<InspectorRows*>())
        for (const auto& row : rows->shown())
            titles.push_back(row.first);
    return titles;
}

// An empty result can mean no rows, no such title, a value that is no label, or a label without
// text.
inline QString rowText(QWidget* in, const QString& title)
{
    if (auto* rows = in->findChild<InspectorRows*>())
        for (const auto& [shown, value] : rows->shown())
            if (shown == title)
                if (auto* label = qobject_cast<QLabel*>(value))
                    return label->text();
    return {};
}

// The small label beside the card's title.
inline ElidedLabel* accessory(InspectorCard* card)
{
    // A null card gives null, so the result of a search that found nothing can be passed in.
    return card ? card->header()->findChild<ElidedLabel*>() : nullptr;
}

// WindowText is the palette role in which a label draws its text by default.
inline QColor colorOf(const QWidget* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace vf::test
