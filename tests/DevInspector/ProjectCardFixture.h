/*
 * Supplies sample project data and a shown project card for tests to work on. The free functions
 * make artifacts and scripts from plain values, and project() combines them into one ProjectInfo.
 * The fixture builds the view with the caller's services and adds preferences and a clipboard of
 * its own where none were given. It does not configure the view, so a test passes the info in
 * itself.
 */
#pragma once

#include "Desktop/Clipboard.h"
#include "DevInspector/ProjectInspectorView.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include "TestSupport/TempTree.h"

#include <QGuiApplication>

#include <memory>
#include <string>

namespace vf::test {

// Each folder gets a numbered parent: "build" with two folders gives /p/0/build and /p/1/build.
// These are paths only, nothing is created on disk.
inline ProjectArtifact artifact(const std::string& name, std::optional<std::int64_t> bytes,
                                ProjectArtifact::Role role = ProjectArtifact::Role::build, int folders = 1)
{
    ProjectArtifact made;
    made.name = name;
    for (int index = 0; index < folders; ++index)
        made.urls.push_back(URL::fileURL("/p/" + std::to_string(index) + "/" + name, true));
    made.role = role;
    made.bytes = bytes;
    return made;
}

inline ProjectScript script(const QString& name, const QString& command, ProjectScript::Runner runner,
                            const QString& source, const std::string& folder = "/p")
{
    ProjectScript made;
    made.name = name;
    made.command = command;
    made.runner = runner;
    made.source = source;
    made.directory = URL::fileURL(folder, true);
    return made;
}

// Seven package scripts and two make targets.
inline std::vector<ProjectScript> nineScripts(const std::string& folder = "/p")
{
    std::vector<ProjectScript> made;
    // The name also ends the command, so "dev" runs "vite dev".
    for (const char* name : {"build", "dev", "lint", "test", "start", "format", "deploy"})
        made.push_back(script(QString::fromLatin1(name), QStringLiteral("vite ") + QString::fromLatin1(name),
                              ProjectScript::Runner::npm, QStringLiteral("package.json"), folder));
    for (const char* name : {"all", "clean"})
        made.push_back(script(QString::fromLatin1(name), QStringLiteral("cc -o app"), ProjectScript::Runner::make,
                              QStringLiteral("Makefile"), folder));
    return made;
}

// A project card over preferences of its own, in a shown window.
struct ProjectCardFixture {
    TempTree tree;
    // Lies inside the tree, which is declared first and so outlives the preferences.
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    NotificationCenter notifications;
    Clipboard clipboard {QGuiApplication::clipboard(), notifications};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its Qt parent. The window is declared after the preferences and the
    // clipboard, so the view goes before them.
    ProjectInspectorView* view;

    explicit ProjectCardFixture(ProjectInspectorView::Services services = {})
    {
        if (!services.preferences)
            services.preferences = &prefs;
        if (!services.clipboard)
            services.clipboard = &clipboard;
        view = new ProjectInspectorView(std::move(services), window.get());
        window->resize(320, 900);
        // The window has no layout, so the view needs its size set by hand.
        view->resize(320, 900);
        window->show();
    }

    ProjectInfo project(const std::string& folder = "/p") const
    {
        ProjectInfo info;
        info.folder = URL::fileURL(folder, true);
        info.kinds = {ProjectKindInfo {ProjectKind::node, QStringLiteral("npm")}};
        // One artifact for each of three roles, with sizes that add up to 350'000'000 bytes.
        info.artifacts = {artifact("build", 200'000'000), artifact("node_modules", 100'000'000,
                                                                   ProjectArtifact::Role::dependencies),
                          artifact(".venv", 50'000'000, ProjectArtifact::Role::environment)};
        info.scripts = nineScripts(folder);
        return info;
    }
};

} // namespace vf::test
