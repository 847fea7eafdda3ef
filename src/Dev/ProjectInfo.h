#pragma once

#include "Dev/GitStatus.h"
#include "Platform/URL.h"

#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class GitStatusStore;

// What a folder is as a software project. Plain values, freely copied between threads.

// Declaration order is the order detection tests the kinds in.
enum class ProjectKind { node, rust, swift, dotnet, python, go, ruby, jvm, godot, docker, terraform };

const std::array<ProjectKind, 11>& allProjectKinds() noexcept;
QString rawValue(ProjectKind kind);
// The kind chip's text: fixed, not translated.
QString title(ProjectKind kind);
QString symbolName(ProjectKind kind);
// Exactly the eleven lower-case raw values; anything else is none.
std::optional<ProjectKind> projectKind(QStringView rawValue);

struct ProjectKindInfo {
    ProjectKind kind = ProjectKind::node;
    std::optional<QString> detail;   // package manager or build tool, when detection names one

    friend bool operator==(const ProjectKindInfo&, const ProjectKindInfo&) = default;
};

struct ProjectArtifact {
    enum class Role { build, cache, dependencies, environment };

    // Path relative to the project folder, "/" between components. Bytes, like every file name:
    // a folder whose name is not UTF-8 must still be found again.
    std::string name;
    std::vector<URL> urls;   // one folder, except the "__pycache__" group
    ProjectKind kind = ProjectKind::node;
    Role role = Role::build;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> files;

    const std::string& id() const noexcept { return name; }
    // Virtual environments are costly to rebuild and hold the user's own installs.
    bool isSelectedByDefault() const noexcept { return role != Role::environment; }
    bool isMeasured() const noexcept { return bytes.has_value(); }

    friend bool operator==(const ProjectArtifact&, const ProjectArtifact&) = default;
};

struct ProjectScript {
    enum class Runner { npm, yarn, pnpm, bun, make, just, cargo };

    QString name;
    QString command;                 // shown and copied; may be empty for a target without a body
    std::optional<QString> summary;
    Runner runner = Runner::npm;
    URL directory;                   // the project folder
    QString source;                  // "package.json", ".cargo/config.toml", "Makefile", …

    QString id() const { return source + u'/' + name; }
    // The command line that runs it from `directory`, e.g. "npm run 'it'\''s x".
    QString invocation() const;

    friend bool operator==(const ProjectScript&, const ProjectScript&) = default;
};

QString rawValue(ProjectScript::Runner runner);
// Exactly the seven lower-case raw values; anything else is none.
std::optional<ProjectScript::Runner> projectScriptRunner(QStringView rawValue);

// The git line of the project card.
struct ProjectGitSummary {
    GitBranchInfo branch;
    std::optional<GitOperation> operation;
    GitStatusCounts counts;
    bool isRepositoryRoot = false;
    std::int64_t stashCount = 0;
    GitStatusSnapshot::Outcome outcome;

    ProjectGitSummary() = default;
    ProjectGitSummary(GitBranchInfo branch, std::optional<GitOperation> operation, GitStatusCounts counts,
                      bool isRepositoryRoot, std::int64_t stashCount, GitStatusSnapshot::Outcome outcome);
    // The digest of a folder at or below the snapshot's repository root: counts of its own part
    // of the work tree only.
    ProjectGitSummary(const GitStatusSnapshot& snapshot, const URL& folder);

    friend bool operator==(const ProjectGitSummary&, const ProjectGitSummary&) = default;
};

struct ProjectInfo {
    URL folder;
    std::vector<ProjectKindInfo> kinds;        // in ProjectKind order, each at most once
    std::vector<ProjectArtifact> artifacts;    // in the order detection found them
    std::vector<ProjectScript> scripts;        // package.json, Cargo, Make, just
    std::optional<ProjectGitSummary> git;      // added by loading

    // A folder with only a Makefile or justfile is a project; artifacts alone never make one.
    bool isProject() const noexcept { return !kinds.empty() || !scripts.empty(); }
    bool isMeasuring() const noexcept;

    // Main thread. None when the folder is no project or the caller was cancelled; `onUpdate`
    // gets the preliminary info while sizes are measured.
    static QCoro::Task<std::optional<ProjectInfo>> load(URL folder, GitStatusStore& store,
                                                        std::function<void(const ProjectInfo&)> onUpdate = {});
    ProjectInfo withCurrentGit(GitStatusStore& store) const;
    static void invalidateSizes(const URL& under);

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

} // namespace vf
