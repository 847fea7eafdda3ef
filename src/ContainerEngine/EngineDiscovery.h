#pragma once

#include "ContainerEngine/ContainerEngine.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// Finds the local container engine: an ordered list of candidate sockets from the environment,
// the container client's configuration and the places engines put their sockets, of which the
// first usable one that answers as an engine wins. Nothing keeps state; probing blocks.
namespace EngineDiscovery {

using Environment = std::map<std::string, std::string>;

Environment processEnvironment();
// $HOME when it is an absolute path, else the account's home folder.
std::string homeFolder(const Environment& environment);

// The candidates in order, without repeats. Sockets below $XDG_RUNTIME_DIR are looked for only
// when it is set to an absolute path (never in a folder every user can write to).
std::vector<std::string> candidates(const Environment& environment, const std::string& home);
std::vector<std::string> candidates();
// The first usable candidate that passes the probe; candidates are asked one at a time. When
// none passes and one of them did not answer in time (an engine still starting), throws
// UnixHTTP::Failure (timeout).
std::optional<ContainerEngine> discover(const std::vector<std::string>& candidates);
std::optional<ContainerEngine> discover();
// Asks one socket for its ping, version and information.
std::optional<ContainerEngine> probe(const std::string& socket);
// A socket (links followed) owned by this user or by root; others are never contacted.
bool isUsableSocket(const std::string& path);
// The path of a "unix://" host string, trimmed of spaces but not of line breaks.
std::optional<std::string> socketPath(std::string_view host);
// The client configuration's current context, from <config>/config.json.
std::optional<std::string> currentContext(const std::string& config);
// The Docker host string of a named context, from <config>/contexts/meta/<sha256>/meta.json.
std::optional<std::string> contextHost(const std::string& name, const std::string& config);
// Exactly two groups of one to three ASCII digits joined by a point.
bool isAPIVersion(QStringView text);
QString engineName(const std::string& socket, const std::optional<QString>& operatingSystem);

} // namespace EngineDiscovery
} // namespace vf
