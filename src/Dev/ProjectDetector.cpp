/*
 * Looks at one folder and reports what kinds of project it is, which generated folders it holds
 * and which scripts its files declare. detect hands the work to OwnThread; detectSync builds a
 * Detection, which lists the folder once and then runs its detectors against those names. Their
 * order counts: the first to claim a folder's path keeps it, and the Python step consumes the
 * stored listing. Nested folders are found by two bounded walks that follow no link below their
 * start. What cannot be read is passed over, so an error shows as a shorter result.
 */
#include "Dev/ProjectDetector.h"

#include "Platform/DirectoryEntryName.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <ranges>
#include <set>

namespace vf::ProjectDetector {

namespace {

using Role = ProjectArtifact::Role;
using Names = std::set<std::string, std::less<>>;

// Names stay bytes from the listing to the artifact's URL: decoding would turn a name that is not
// UTF-8 into one that names nothing.
std::vector<DirectoryEntryName::Typed> listing(const std::string& path, bool followLink)
{
    // O_NOFOLLOW makes the open fail on a link. That, a plain file and a missing folder all give
    // the same empty list as an empty folder.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return {};
    auto names = DirectoryEntryName::typedNames(fd);
    ::close(fd);
    return names ? std::move(*names) : std::vector<DirectoryEntryName::Typed>();
}

// The listing's type spares an lstat of every plain file in a large folder; links are never
// real folders.
bool mayBeFolder(unsigned char type) noexcept { return type == DT_DIR || type == DT_UNKNOWN; }

// Follows links, as the marker tests do.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

const Names& skippedFolders()
{
    static const Names names {"node_modules", ".git", ".venv", "venv", "env", ".tox", ".nox",
                              "target", ".build", "bin", "obj", "build", "dist"};
    return names;
}

// The extension test lower-cases ASCII only: the markers are ASCII.
bool equalsLowerASCII(std::string_view text, std::string_view lower) noexcept
{
    // `lower` has to be lower case already: "CSPROJ" equals "csproj", but not the other way round.
    return std::ranges::equal(text, lower, [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

// As URL::pathExtension: a leading or trailing dot makes none.
std::string_view extensionOf(std::string_view name)
{
    // "App.csproj" gives "csproj"; ".venv" and "name." give nothing. The view points into `name`.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ? std::string_view() : name.substr(dot + 1);
}

// Each walk lists at most this many folders.
constexpr int kWalkLimit = 4096;

// Collects real folders called `wanted`, from the children of the start (level 1) down to `depth`
// levels below it. A depth of 1 looks at the direct children alone. `wanted` is a view, so its
// text has to outlive the walk.
struct FolderWalk {
    std::string_view wanted;
    int depth;
    int listed = 0;
    std::vector<URL> found;

    void visit(const std::string& directory, int level)
    {
        if (listed >= kWalkLimit)
            return;
        // The start folder may be reached through a link; below it, lstat said folder.
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (level == 1 ? 0 : O_NOFOLLOW));
        if (fd < 0)
            return;
        auto entries = DirectoryEntryName::typedNames(fd);
        ::close(fd);
        if (entries)
            visitEntries(directory, level, std::move(*entries));
    }

    void visitEntries(const std::string& directory, int level, std::vector<DirectoryEntryName::Typed> entries)
    {
        // Counted here and not in visit, because python() starts with a listing it already has.
        ++listed;
        // Directory order is arbitrary; sorting makes the result, and what the limit cuts off,
        // repeatable.
        std::ranges::sort(entries, {}, &DirectoryEntryName::Typed::name);
        for (const auto& [name, type] : entries) {
            if (listed >= kWalkLimit)
                break;
            const std::string child = joined(directory, name);
            if (!mayBeFolder(type) || !isRealDirectory(child))
                continue;
            // The name is compared before the skip rules, so node_modules can be searched for. A
            // match is not entered, so nothing nested inside it is reported; a folder with
            // pyvenv.cfg is a virtual environment and is not entered either.
            if (name == wanted)
                found.push_back(URL::fileURL(child, true));
            else if (level < depth && !skippedFolders().contains(name) && !name.starts_with('.')
                     && !exists(joined(child, "pyvenv.cfg")))
                visit(child, level + 1);
        }
    }
};

// Finds the folders that hold a .NET project file. Paths stay relative to `folder` because
// dotnet() appends "/bin" and "/obj" to them for addArtifact, which resolves names from the
// project folder.
struct DotnetWalk {
    std::string folder;
    int depth;
    int listed = 0;
    std::vector<std::string> found;

    static bool holdsProject(const std::string& directory)
    {
        for (const auto& entry : listing(directory, false)) {
            const std::string_view extension = extensionOf(entry.name);
            if (extension == "csproj" || extension == "fsproj" || extension == "vbproj")
                return true;
        }
        return false;
    }

    void visit(const std::string& relative, int level)
    {
        if (listed >= kWalkLimit)
            return;
        const std::string directory = relative.empty() ? folder : joined(folder, relative);
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.empty() ? 0 : O_NOFOLLOW));
        if (fd < 0)
            return;
        auto names = DirectoryEntryName::names(fd);
        ::close(fd);
        if (!names)
            return;
        ++listed;
        std::ranges::sort(*names);
        for (const std::string& name : *names) {
            if (name.starts_with('.') || skippedFolders().contains(name))
                continue;
            if (listed >= kWalkLimit)
                break;
            // With folder /p and depth 2, level 1 tests "src" and level 2 "src/App"; "src/a/App"
            // is out of reach.
            const std::string childRelative = relative.empty() ? name : relative + '/' + name;
            const std::string child = joined(folder, childRelative);
            if (!isRealDirectory(child))
                continue;
            // A folder with a project is reported and not searched further, so a project nested in
            // it is left out.
            if (holdsProject(child))
                found.push_back(childRelative);
            else if (level < depth)
                visit(childRelative, level + 1);
        }
    }
};

std::vector<std::string> dotnetProjectFolders(const URL& folder, int depth)
{
    DotnetWalk walk {folder.path(), depth, 0, {}};
    walk.visit({}, 1);
    return std::move(walk.found);
}

// The lock files of one folder: a repository's top folder ends the search with npm.
std::optional<ProjectScript::Runner> lockFileManager(const Names& names)
{
    using Runner = ProjectScript::Runner;
    const auto any = [&](std::initializer_list<std::string_view> files) {
        return std::ranges::any_of(files, [&](std::string_view file) { return names.contains(file); });
    };
    // The order settles a folder with several lock files: yarn.lock beside package-lock.json means
    // yarn.
    if (any({"pnpm-lock.yaml", "pnpm-workspace.yaml"}))
        return Runner::pnpm;
    if (any({"bun.lockb", "bun.lock"}))
        return Runner::bun;
    if (any({"yarn.lock"}))
        return Runner::yarn;
    if (any({"package-lock.json", "npm-shrinkwrap.json", ".git"}))
        return Runner::npm;
    return std::nullopt;
}

// Asks package.json first, then the lock files of the folder and its parents, as a workspace may
// keep its lock file higher up; npm when none of them tells.
ProjectScript::Runner nodeManager(const URL& folder, const Names& names, const std::optional<QJsonObject>& package)
{
    if (package) {
        const QJsonValue declared = package->value(QLatin1StringView("packageManager"));
        if (declared.isString()) {
            // The field is a tool, "@" and a version: what stands before the "@" is compared. An
            // unknown tool falls through to the lock files.
            const QStringList pieces = declared.toString().split(u'@', Qt::SkipEmptyParts);
            const QString tool = pieces.isEmpty() ? QString() : pieces.front();
            for (const auto runner : {ProjectScript::Runner::npm, ProjectScript::Runner::yarn,
                                      ProjectScript::Runner::pnpm, ProjectScript::Runner::bun})
                if (tool == rawValue(runner))
                    return runner;
        }
    }
    Names here = names;
    std::string path = folder.path();
    // The folder itself and up to four parents; the names already listed serve for the first
    // round.
    for (int tested = 0; tested < 5; ++tested) {
        if (const auto runner = lockFileManager(here))
            return *runner;
        const std::string parent = URL::fileURL(path, true).deletingLastPathComponent().path();
        if (parent == path)
            break;
        path = parent;
        here.clear();
        for (auto& entry : listing(path, true))
            here.insert(std::move(entry.name));
    }
    return ProjectScript::Runner::npm;
}

// Good for one run: the constructor lists the folder, the detectors add to the result lists, and
// run moves them out.
class Detection {
public:
    // If the folder cannot be listed, no marker is found and the result has no kinds, artifacts or
    // scripts.
    explicit Detection(URL folder) : m_folder(std::move(folder))
    {
        m_entries = listing(m_folder.path(), true);
        for (const auto& entry : m_entries) {
            if (mayBeFolder(entry.type))
                m_folders.insert(entry.name);
            m_names.insert(entry.name);
        }
    }

    // `&&` allows the call on a temporary or moved object alone, since the lists are gone
    // afterwards. rust() before others() means that with both Cargo.toml and pom.xml, "target" is
    // listed once, as Rust's.
    ProjectInfo run() &&
    {
        node();
        rust();
        swift();
        dotnet();
        python();
        others();
        taskRunners();
        return ProjectInfo {m_folder, std::move(m_kinds), std::move(m_artifacts), std::move(m_scripts), std::nullopt};
    }

private:
    bool has(std::string_view name) const { return m_names.contains(name); }
    bool hasAny(std::initializer_list<std::string_view> names) const
    {
        return std::ranges::any_of(names, [&](std::string_view name) { return has(name); });
    }

    // The names may be folders as well as files, as .xcodeproj bundles are. The case of the
    // extension does not matter.
    std::vector<std::string> withExtension(std::initializer_list<std::string_view> extensions) const
    {
        std::vector<std::string> out;
        for (const std::string& name : m_names) {
            const std::string_view extension = extensionOf(name);
            if (!extension.empty() && std::ranges::any_of(extensions, [&](std::string_view wanted) {
                    return equalsLowerASCII(extension, wanted);
                }))
                out.push_back(name);
        }
        return out;
    }

    void addKind(ProjectKind kind, std::optional<QString> detail = std::nullopt)
    {
        m_kinds.push_back(ProjectKindInfo {kind, std::move(detail)});
    }

    // Adds the folder if it is there and unclaimed; callers need not check. For "vendor/bundle"
    // both vendor and vendor/bundle must be real folders, so a link at either step ends it.
    void addArtifact(std::string_view name, ProjectKind kind, Role role)
    {
        std::string path = m_folder.path();
        bool any = false;
        for (const auto piece : std::views::split(name, '/')) {
            if (piece.empty())
                continue;
            path = joined(path, std::string_view(piece.begin(), piece.end()));
            if (!isRealDirectory(path))
                return;
            any = true;
        }
        if (!any || !m_seen.insert(path).second)
            return;
        m_artifacts.push_back(ProjectArtifact {std::string(name), {URL::fileURL(path, true)}, kind, role, {}, {}});
    }

    void addArtifacts(std::initializer_list<std::string_view> names, ProjectKind kind, Role role)
    {
        for (const std::string_view name : names)
            addArtifact(name, kind, role);
    }

    void node()
    {
        if (!has("package.json"))
            return;
        const PackageJSON package = readJSON(m_folder.appendingPathComponent("package.json"));
        const ProjectScript::Runner runner = nodeManager(m_folder, m_names, package.object);
        addKind(ProjectKind::node, rawValue(runner));
        addArtifact("node_modules", ProjectKind::node, Role::dependencies);
        addArtifacts({".next", ".nuxt", ".output", ".svelte-kit"}, ProjectKind::node, Role::build);
        addArtifacts({".turbo", ".parcel-cache", ".angular", ".vite"}, ProjectKind::node, Role::cache);
        append(packageScripts(package, runner, m_folder));
    }

    void rust()
    {
        if (!has("Cargo.toml"))
            return;
        addKind(ProjectKind::rust, QStringLiteral("Cargo"));
        addArtifact("target", ProjectKind::rust, Role::build);
        append(cargoAliases(m_folder));
    }

    void swift()
    {
        const bool package = has("Package.swift");
        // A package manifest outranks an Xcode project or workspace; DerivedData is looked for in
        // either case.
        if (!package && withExtension({"xcodeproj", "xcworkspace"}).empty())
            return;
        addKind(ProjectKind::swift, package ? QStringLiteral("SwiftPM") : QStringLiteral("Xcode"));
        if (package) {
            addArtifact(".build", ProjectKind::swift, Role::build);
            addArtifact(".swiftpm", ProjectKind::swift, Role::cache);
        }
        addArtifact("DerivedData", ProjectKind::swift, Role::build);
    }

    void dotnet()
    {
        // Project files put bin and obj in this folder; a solution also gathers projects from the
        // folders below, so both cases can apply.
        const bool projects = !withExtension({"csproj", "fsproj", "vbproj"}).empty();
        const bool solution = !withExtension({"sln", "slnx"}).empty();
        if (!projects && !solution)
            return;
        //: A .NET project that has a Visual Studio solution file (.sln)
        addKind(ProjectKind::dotnet, solution ? std::optional(QCoreApplication::translate("Projects", "Solution"))
                                              : std::nullopt);
        if (projects)
            addArtifacts({"bin", "obj"}, ProjectKind::dotnet, Role::build);
        if (!solution)
            return;
        for (const std::string& relative : dotnetProjectFolders(m_folder, 2)) {
            addArtifact(relative + "/bin", ProjectKind::dotnet, Role::build);
            addArtifact(relative + "/obj", ProjectKind::dotnet, Role::build);
        }
    }

    void python();
    void others();
    void taskRunners();

    void append(std::vector<ProjectScript> scripts)
    {
        std::ranges::move(scripts, std::back_inserter(m_scripts));
    }

    URL m_folder;
    Names m_names;
    Names m_folders;   // names the listing did not call files or links
    // Used up by python(); m_names and m_folders stay valid after it.
    std::vector<DirectoryEntryName::Typed> m_entries;
    std::vector<ProjectKindInfo> m_kinds;
    std::vector<ProjectArtifact> m_artifacts;
    std::vector<ProjectScript> m_scripts;
    // Full paths of the artifacts added so far.
    std::set<std::string> m_seen;
};

void Detection::python()
{
    if (!hasAny({"pyproject.toml", "requirements.txt", "setup.py", "setup.cfg", "Pipfile"}))
        return;
    // The first match wins: uv.lock beats poetry.lock, which beats Pipfile. Without them the kind
    // has no detail.
    addKind(ProjectKind::python, has("uv.lock")         ? std::optional(QStringLiteral("uv"))
                                 : has("poetry.lock") ? std::optional(QStringLiteral("Poetry"))
                                 : has("Pipfile")     ? std::optional(QStringLiteral("Pipenv"))
                                                      : std::nullopt);
    // The walk starts from the one listing of the folder rather than reading it again.
    FolderWalk walk {"__pycache__", 4, 0, {}};
    // Level 1, as visit would give the start folder; after the move m_entries must not be read
    // again.
    walk.visitEntries(m_folder.path(), 1, std::move(m_entries));
    std::vector<URL> caches = std::move(walk.found);
    if (!caches.empty()) {
        // Many folders make one artifact, added without addArtifact, so their paths have to be
        // recorded by hand.
        for (const URL& cache : caches)
            m_seen.insert(cache.path());
        m_artifacts.push_back(ProjectArtifact {"__pycache__", std::move(caches), ProjectKind::python, Role::cache, {}, {}});
    }
    addArtifacts({".pytest_cache", ".mypy_cache", ".ruff_cache", ".hypothesis"}, ProjectKind::python, Role::cache);
    for (const std::string& name : m_names)
        if (name.ends_with(".egg-info"))
            addArtifact(name, ProjectKind::python, Role::build);
    // A virtual environment is found by its marker, whatever the folder is called.
    // (A link to one is never entered, so only folders need the look inside.)
    for (const std::string& name : m_folders)
        if (exists(joined(joined(m_folder.path(), name), "pyvenv.cfg")))
            addArtifact(name, ProjectKind::python, Role::environment);
    // Added by name, with or without the marker; one that the loop above took is dropped through
    // m_seen.
    addArtifacts({".tox", ".nox"}, ProjectKind::python, Role::environment);
}

void Detection::others()
{
    if (has("go.mod"))
        addKind(ProjectKind::go);
    if (has("Gemfile")) {
        addKind(ProjectKind::ruby, QStringLiteral("Bundler"));
        addArtifact("vendor/bundle", ProjectKind::ruby, Role::dependencies);
    }
    const bool gradle = hasAny({"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"});
    // Gradle gives the label when both tools are present, but the folders of both are still looked
    // for below: target for Maven, build for Gradle.
    if (gradle || has("pom.xml"))
        addKind(ProjectKind::jvm, gradle ? QStringLiteral("Gradle") : QStringLiteral("Maven"));
    if (has("pom.xml"))
        addArtifact("target", ProjectKind::jvm, Role::build);
    if (gradle) {
        addArtifact("build", ProjectKind::jvm, Role::build);
        addArtifacts({".gradle", ".kotlin"}, ProjectKind::jvm, Role::cache);
    }
    if (has("project.godot")) {
        addKind(ProjectKind::godot);
        addArtifacts({".godot", ".import"}, ProjectKind::godot, Role::cache);
    }
    const bool compose = hasAny({"compose.yaml", "compose.yml", "docker-compose.yaml", "docker-compose.yml"});
    if (compose || hasAny({"Dockerfile", "Containerfile"}))
        addKind(ProjectKind::docker, compose ? std::optional(QStringLiteral("Compose")) : std::nullopt);
    if (!withExtension({"tf"}).empty()) {
        addKind(ProjectKind::terraform);
        addArtifact(".terraform", ProjectKind::terraform, Role::dependencies);
    }
}

void Detection::taskRunners()
{
    // The first spelling present ends the search, even if it yields no targets.
    for (const char* name : {"Makefile", "makefile", "GNUmakefile"})
        if (has(name)) {
            append(makeTargets(m_folder.appendingPathComponent(name), m_folder, QString::fromLatin1(name)));
            break;
        }
    for (const char* name : {"justfile", "Justfile", ".justfile"})
        if (has(name)) {
            append(justRecipes(m_folder.appendingPathComponent(name), m_folder, QString::fromLatin1(name)));
            break;
        }
}

} // namespace

// lstat looks at the entry itself, so a link to a folder is not one; nor is what is missing or out
// of reach.
bool isRealDirectory(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The start folder itself is not tested against the name. The result comes in the order of the
// walk: sorted by name, a folder's contents before its next sibling.
std::vector<URL> findFolders(std::string_view named, const URL& under, int depth)
{
    FolderWalk walk {named, depth, 0, {}};
    walk.visit(under.path(), 1);
    return std::move(walk.found);
}

ProjectInfo detectSync(const URL& folder)
{
    return Detection(folder.lexicallyStandardized()).run();
}

QCoro::Task<ProjectInfo> detect(URL folder)
{
    // The folder moves into the work, which so owns what it reads on the other thread.
    auto work = [folder = std::move(folder)] { return detectSync(folder); };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::ProjectDetector
