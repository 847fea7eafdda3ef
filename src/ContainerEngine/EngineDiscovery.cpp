/*
 * Finds a container engine by gathering socket paths and asking them over HTTP. candidates() joins
 * paths from the environment, the client configuration and well-known places in order of
 * preference; discover() skips those that isUsableSocket() refuses and hands the others to
 * answeringEngine() until one answers. Configuration that is missing or can't be read counts as
 * absent, so the search goes on without it. Transport failures travel as exceptions up to
 * discover() and probe(), which treat a timeout differently.
 */
#include "ContainerEngine/EngineDiscovery.h"

#include "ContainerEngine/UnixHTTP.h"
#include "Support/PathText.h"
#include "Support/Sha256.h"
#include "Support/TextFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <set>

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vf {
namespace EngineDiscovery {

namespace {

// 1 MiB. A longer configuration file is passed over whole, since a cut JSON text can't be parsed.
constexpr std::int64_t configLimit = 1'048'576;

// Below the home folder, in the order they are tried.
constexpr std::array homeSockets = {
    ".docker/desktop/docker.sock", // Docker Desktop for Linux
    ".orbstack/run/docker.sock",
    ".docker/run/docker.sock",
    ".colima/default/docker.sock",
    ".colima/docker.sock",
    ".rd/docker.sock",
    ".local/share/containers/podman/machine/podman.sock",
    ".local/share/containers/podman/machine/applehv/podman.sock",
    ".local/share/containers/podman/machine/qemu/podman.sock",
    ".lima/docker/sock/docker.sock",
    ".lima/default/sock/docker.sock",
};

// The UTF-8 forms of the tab and the Unicode space separators: what trimming removes.
constexpr std::string_view spaces[] = {
    "\t", " ", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Works on bytes, and each entry of the table is a complete UTF-8 sequence, so no character is cut
// in half. The passes repeat until one removes nothing, because the text needn't follow the order
// of the table: in " \tunix" the tab is tried first, while the space still hides it, and goes only
// in the second pass.
std::string_view trimmedSpaces(std::string_view text)
{
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (const std::string_view space : spaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// A file that is too long, isn't JSON or has another root than an object reads as absent, and so
// does one whose reading throws an Error. Callers therefore can't tell these cases apart.
std::optional<QJsonObject> jsonObjectIn(const std::string& path)
{
    try {
        const TextFile::Prefix prefix = TextFile::readPrefix(URL::fileURL(path), configLimit);
        if (prefix.isTruncated)
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(prefix.bytes);
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    } catch (const Error&) {
        return std::nullopt;
    }
}

// An unset variable gives none and one set to nothing gives an empty string, so each caller
// decides what emptiness means.
std::optional<std::string> valueOf(const Environment& environment, const char* name)
{
    const auto found = environment.find(name);
    if (found == environment.end())
        return std::nullopt;
    return found->second;
}

// Podman machine sockets, sorted by name. lstat: a link in the folder is passed over whatever
// it points at.
std::vector<std::string> machineSockets(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that is missing or can't be opened has no sockets to offer; that is no failure.
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        struct stat status {};
        if (name.ends_with("-api.sock") && ::lstat(joined(folder, name).c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            names.emplace_back(name);
    }
    ::closedir(listing);
    // readdir() promises no order, so without sorting the preference among several machines could
    // change from run to run.
    std::sort(names.begin(), names.end());
    for (std::string& name : names)
        name = joined(folder, name);
    return names;
}

void appendContext(const Environment& environment, const std::string& home, std::vector<std::string>& list)
{
    const std::optional<std::string> configVariable = valueOf(environment, "DOCKER_CONFIG");
    const std::string config = configVariable && !configVariable->empty() ? *configVariable : joined(home, ".docker");
    std::optional<std::string> name = valueOf(environment, "DOCKER_CONTEXT");
    if (!name)
        name = currentContext(config);
    if (!name || *name == "default")
        return;
    if (const auto host = contextHost(*name, config))
        if (const auto path = socketPath(*host))
            list.push_back(*path);
}

// Keeps two outcomes apart: a UnixHTTP::Failure from the request passes to the caller, while an
// answer with another status than 200 or without a JSON object gives none.
std::optional<QJsonObject> getObject(const std::string& socket, QByteArrayView path, double idle, double total, qsizetype limit)
{
    const UnixHTTP::Response response = UnixHTTP::send("GET", path, socket, std::nullopt, idle, total, limit);
    if (response.status() != 200)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

Environment processEnvironment()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        // The split is at the first equals sign, so "A=b=c" gives A the value "b=c". An entry
        // without one is skipped, and emplace() keeps the first of two entries with the same name.
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::string homeFolder(const Environment& environment)
{
    // A relative HOME is ignored: candidate paths are built on this folder and would otherwise
    // depend on the working directory.
    if (const auto home = valueOf(environment, "HOME"); home && home->starts_with('/'))
        return *home;
    // getpwuid_r() stores the strings of the entry in this buffer, so pw_dir is valid only while
    // it lives; the return below copies it into a string.
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    // The call also returns 0 when the user has no account entry and then leaves found null, so
    // both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

// The order is the preference: DOCKER_HOST, the context, the user's runtime folder, the home
// folder, the system-wide sockets and last the Podman machines. Most paths are added without a
// look at the disk, because discover() tests each one before use.
std::vector<std::string> candidates(const Environment& environment, const std::string& home)
{
    std::vector<std::string> list;
    if (const auto host = valueOf(environment, "DOCKER_HOST"))
        if (const auto path = socketPath(*host))
            list.push_back(*path);
    appendContext(environment, home, list);

    const std::optional<std::string> runtime = valueOf(environment, "XDG_RUNTIME_DIR");
    const bool hasRuntime = runtime && runtime->starts_with('/');
    if (hasRuntime) {
        list.push_back(joined(*runtime, "docker.sock"));        // rootless Docker
        list.push_back(joined(*runtime, "podman/podman.sock")); // rootless Podman
    }
    for (const char* relative : homeSockets)
        list.push_back(joined(home, relative));
    list.push_back("/var/run/docker.sock");
    list.push_back("/run/podman/podman.sock");
    if (hasRuntime)
        for (std::string& path : machineSockets(joined(*runtime, "podman")))
            list.push_back(std::move(path));

    // The first of equal paths stays, so a well-known socket that DOCKER_HOST also names keeps its
    // early turn. Paths are compared as text: two links to the same socket remain two candidates.
    std::set<std::string> seen;
    std::erase_if(list, [&seen](const std::string& path) { return !seen.insert(path).second; });
    return list;
}

std::vector<std::string> candidates()
{
    const Environment environment = processEnvironment();
    return candidates(environment, homeFolder(environment));
}

namespace {

// The probe with the transport's failures of ping and version passed on.
std::optional<ContainerEngine> answeringEngine(const std::string& socket)
{
    // The ping comes first, so a socket that doesn't answer like an engine is given up before any
    // JSON is asked for.
    if (UnixHTTP::send("GET", "/_ping", socket, std::nullopt, 2, 4, 1024).status() != 200)
        return std::nullopt;
    const auto version = getObject(socket, "/version", 3, 5, 1'048'576);
    // The version goes unchanged into later request paths, so its form is checked before it is
    // stored: "1.41" passes, "1.41/x" doesn't.
    if (!version || !version->value("ApiVersion").isString() || !isAPIVersion(version->value("ApiVersion").toString()))
        return std::nullopt;
    // Built before the last request, because engine.path() needs the version to form the path of
    // /info.
    ContainerEngine engine {socket, engineName(socket, std::nullopt), version->value("ApiVersion").toString()};
    try {
        // Only refines the name: a failure keeps the one the path gives.
        if (const auto info = getObject(socket, engine.path("/info"), 3, 5, 4'194'304)) {
            const QJsonValue system = info->value("OperatingSystem");
            engine.name = engineName(socket, system.isString() ? std::optional(system.toString()) : std::nullopt);
        }
    } catch (const UnixHTTP::Failure&) {
    }
    return engine;
}

} // namespace

std::optional<ContainerEngine> discover(const std::vector<std::string>& candidates)
{
    bool late = false;
    for (const std::string& socket : candidates) {
        if (!isUsableSocket(socket))
            continue;
        try {
            // The first engine to answer ends the search, so later sockets aren't contacted. A
            // socket that answers in another way gives none and the loop goes on.
            if (auto engine = answeringEngine(socket))
                return engine;
        } catch (const UnixHTTP::Failure& failure) {
            // A timeout is remembered but doesn't stop the search, since a later candidate may
            // still answer. Failures with other codes leave no trace: if there are only those, the
            // result is none.
            late = late || failure.code == UnixHTTP::Failure::Code::timeout;
        }
    }
    if (late)
        throw UnixHTTP::Failure(UnixHTTP::Failure::Code::timeout);
    return std::nullopt;
}

std::optional<ContainerEngine> discover() { return discover(candidates()); }

// A timeout gives none here too, where discover() would throw it.
std::optional<ContainerEngine> probe(const std::string& socket)
{
    try {
        return answeringEngine(socket);
    } catch (const UnixHTTP::Failure&) {
        return std::nullopt;
    }
}

bool isUsableSocket(const std::string& path)
{
    struct stat status {};
    // stat() follows links, so type and owner are those of the target; machineSockets() uses
    // lstat() to leave links out.
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && (status.st_uid == ::getuid() || status.st_uid == 0);
}

std::optional<std::string> socketPath(std::string_view host)
{
    host = trimmedSpaces(host);
    if (!host.starts_with("unix://"))
        return std::nullopt;
    const std::string_view path = host.substr(7);
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

std::optional<std::string> currentContext(const std::string& config)
{
    const auto object = jsonObjectIn(joined(config, "config.json"));
    if (!object)
        return std::nullopt;
    const QJsonValue name = object->value("currentContext");
    // An empty name counts as no context, just like a missing one.
    if (!name.isString() || name.toString().isEmpty())
        return std::nullopt;
    return name.toString().toStdString();
}

std::optional<std::string> contextHost(const std::string& name, const std::string& config)
{
    // The client keeps a context's metadata in a folder named by the SHA-256 of the context's
    // name, in hexadecimal. The name itself never enters the path, so slashes or dots in it can't
    // change the folder.
    const std::string digest = Sha256::hex(Sha256::of(std::as_bytes(std::span(name.data(), name.size()))));
    const auto object = jsonObjectIn(joined(config, "contexts/meta/" + digest + "/meta.json"));
    if (!object)
        return std::nullopt;
    const QJsonValue host = object->value("Endpoints").toObject().value("docker").toObject().value("Host");
    // A member of another type on the way reads as absent, and so does its host.
    if (!host.isString())
        return std::nullopt;
    return host.toString().toStdString();
}

bool isAPIVersion(QStringView text)
{
    const auto pieces = text.split(u'.');
    // split() keeps empty pieces, so "1." has two and fails on the empty one; "1" and "1.41.2"
    // fail on the count. The range test admits ASCII digits only, where QChar::isDigit() would
    // take those of other scripts.
    return pieces.size() == 2 && std::all_of(pieces.begin(), pieces.end(), [](QStringView piece) {
               return !piece.isEmpty() && piece.size() <= 3
                   && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
           });
}

// What the engine reports goes before the path, but only for the two products looked for here; any
// other system name falls through to the path.
QString engineName(const std::string& socket, const std::optional<QString>& operatingSystem)
{
    if (operatingSystem) {
        if (operatingSystem->contains(u"Docker Desktop", Qt::CaseInsensitive))
            return QStringLiteral("Docker Desktop");
        if (operatingSystem->contains(u"OrbStack", Qt::CaseInsensitive))
            return QStringLiteral("OrbStack");
    }
    const QString path = QString::fromUtf8(socket).toLower();
    // The path was lowered, so these texts must be lower-case. The first match wins: a path with
    // both "podman" and "/.lima/" is named Podman. One below ".docker/desktop/" matches no row and
    // is called Docker unless the reported system says more.
    static const std::pair<const char16_t*, const char*> rows[] = {
        {u"/.orbstack/", "OrbStack"}, {u"/.colima/", "Colima"}, {u"/.rd/", "Rancher Desktop"}, {u"podman", "Podman"},
        {u"/.lima/", "Lima"},         {u"/.docker/run/", "Docker Desktop"},
    };
    for (const auto& [text, name] : rows)
        if (path.contains(QStringView(text)))
            return QString::fromLatin1(name);
    return QStringLiteral("Docker");
}

} // namespace EngineDiscovery
} // namespace vf
