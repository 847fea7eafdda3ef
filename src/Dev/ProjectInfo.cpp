/*
 * Converts project kinds and script runners to and from text, builds the command line of a script,
 * and sums up a git snapshot for one folder. Two constant tables carry the texts: enum to text
 * indexes a table by the enum's number, text to enum scans it. The runner table also decides the
 * form of a script's command line.
 */
#include "Dev/ProjectInfo.h"

#include "Support/ShellQuote.h"

#include <algorithm>

namespace vf {

namespace {

// raw is what rawValue() gives and projectKind() reads back, so it must be unique among the rows.
struct KindRow {
    ProjectKind kind;
    const char16_t* raw;
    const char16_t* title;
    const char16_t* symbol;
};

// The rows must stand in the order of the enum's values, because row() uses the value as an index;
// a swapped pair would exchange their titles and symbols.
constexpr KindRow kKinds[] = {
    {ProjectKind::node, u"node", u"Node", u"hexagon"},
    {ProjectKind::rust, u"rust", u"Rust", u"gearshape"},
    {ProjectKind::swift, u"swift", u"Swift", u"swift"},
    {ProjectKind::dotnet, u"dotnet", u".NET", u"number"},
    {ProjectKind::python, u"python", u"Python", u"lizard"},
    {ProjectKind::go, u"go", u"Go", u"hare"},
    {ProjectKind::ruby, u"ruby", u"Ruby", u"diamond"},
    {ProjectKind::jvm, u"jvm", u"JVM", u"cup.and.saucer"},
    {ProjectKind::godot, u"godot", u"Godot", u"gamecontroller"},
    {ProjectKind::docker, u"docker", u"Docker", u"shippingbox"},
    {ProjectKind::terraform, u"terraform", u"Terraform", u"square.stack.3d.up"},
};

// There is no range check: a kind without a row would read past the end of the table.
const KindRow& row(ProjectKind kind) noexcept { return kKinds[static_cast<int>(kind)]; }

struct RunnerRow {
    ProjectScript::Runner runner;
    const char16_t* raw;
    bool runsThroughRun;   // package managers take "run NAME", the others the name itself
};

// The same order rule holds here, with the Runner values as indexes.
constexpr RunnerRow kRunners[] = {
    {ProjectScript::Runner::npm, u"npm", true},   {ProjectScript::Runner::yarn, u"yarn", true},
    {ProjectScript::Runner::pnpm, u"pnpm", true}, {ProjectScript::Runner::bun, u"bun", true},
    {ProjectScript::Runner::make, u"make", false}, {ProjectScript::Runner::just, u"just", false},
    {ProjectScript::Runner::cargo, u"cargo", false},
};

const RunnerRow& row(ProjectScript::Runner runner) noexcept { return kRunners[static_cast<int>(runner)]; }

} // namespace

const std::array<ProjectKind, 11>& allProjectKinds() noexcept
{
    // Kept apart from kKinds, so a new kind needs an entry in both. Static, because callers
    // receive a reference.
    static constexpr std::array<ProjectKind, 11> kinds = {
        ProjectKind::node, ProjectKind::rust, ProjectKind::swift,  ProjectKind::dotnet,
        ProjectKind::python, ProjectKind::go, ProjectKind::ruby,   ProjectKind::jvm,
        ProjectKind::godot, ProjectKind::docker, ProjectKind::terraform,
    };
    return kinds;
}

QString rawValue(ProjectKind kind) { return QString::fromUtf16(row(kind).raw); }
QString title(ProjectKind kind) { return QString::fromUtf16(row(kind).title); }
QString symbolName(ProjectKind kind) { return QString::fromUtf16(row(kind).symbol); }

std::optional<ProjectKind> projectKind(QStringView rawValue)
{
    // The match is exact, including case: "rust" is found, "Rust" is not.
    for (const KindRow& kind : kKinds)
        if (rawValue == QStringView(kind.raw))
            return kind.kind;
    return std::nullopt;
}

QString rawValue(ProjectScript::Runner runner) { return QString::fromUtf16(row(runner).raw); }

std::optional<ProjectScript::Runner> projectScriptRunner(QStringView rawValue)
{
    for (const RunnerRow& runner : kRunners)
        if (rawValue == QStringView(runner.raw))
            return runner.runner;
    return std::nullopt;
}

QString ProjectScript::invocation() const
{
    // A script "build" becomes "npm run build" under npm and "make build" under make. Only the
    // name goes through shell quoting, as it comes from the project's own files.
    const RunnerRow& tool = row(runner);
    QString line = QString::fromUtf16(tool.raw) + QLatin1StringView(tool.runsThroughRun ? " run " : " ");
    return line + QString::fromStdString(ShellQuote::quoteIfNeeded(name.toStdString()));
}

ProjectGitSummary::ProjectGitSummary(GitBranchInfo branch, std::optional<GitOperation> operation,
                                     GitStatusCounts counts, bool isRepositoryRoot, std::int64_t stashCount,
                                     GitStatusSnapshot::Outcome outcome)
    : branch(std::move(branch)), operation(std::move(operation)), counts(counts),
      isRepositoryRoot(isRepositoryRoot), stashCount(stashCount), outcome(std::move(outcome))
{
}

ProjectGitSummary::ProjectGitSummary(const GitStatusSnapshot& snapshot, const URL& folder)
    : branch(snapshot.branch), operation(snapshot.operation), stashCount(snapshot.stashCount),
      outcome(snapshot.outcome)
{
    const std::string path = folder.lexicallyStandardized().path();
    const std::string& root = snapshot.repository.rootPath;
    std::string relative;
    if (path != root) {
        const std::string prefix = root == "/" ? root : root + '/';
        // With the root at "/repo", "/repo/web" becomes "web". A folder outside the root keeps its
        // full path, so it is not mistaken for the root, whose relative path is empty.
        relative = path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    }
    counts = snapshot.countsInside(relative);
    isRepositoryRoot = relative.empty();
}

bool ProjectInfo::isMeasuring() const noexcept
{
    // One unmeasured artifact is enough; with no artifacts this is false, and loading ends without
    // measuring.
    return std::ranges::any_of(artifacts, [](const ProjectArtifact& artifact) { return !artifact.isMeasured(); });
}

} // namespace vf
