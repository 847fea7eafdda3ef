#pragma once

#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "ContainerEngine/UnixHTTP.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The program's client of the engine's API: static, blocking requests, each on its own
// connection, each with explicit time and size limits. Failures are ContainerAPIError, except
// that the event stream passes the transport's UnixHTTP::Failure on bare. Run off the main thread.
namespace vf::ContainerAPI {

using StopCheck = std::function<bool()>;

// Exactly 64 bytes, each 0-9 or a-f: guards every request that names a container or exec.
bool isContainerID(QStringView text);
bool isContainerID(QByteArrayView text);

// Start, stop, restart, pause or unpause one container; returns once the engine accepted.
void perform(ContainerAction action, const ContainerEngine& engine, const QString& id);
// The bounds of the container list: an engine that sends more, or takes longer, is given up.
inline constexpr qsizetype listLimit = 16'777'216;
inline constexpr double listTotal = 60;
// Every container, running or not, in the engine's order (at most 1000); `total` bounds the
// whole exchange in seconds.
std::vector<ContainerInfo> containers(const ContainerEngine& engine, double total = listTotal);
// The list decoding of `containers`: malformed unless a JSON array of readable elements.
std::vector<ContainerInfo> parseContainers(const QByteArray& data);
// More events in one second than any engine sends for the user's own actions: a flood ends the
// stream (tooManyEvents) rather than keep a core busy.
inline constexpr int eventsPerSecond = 1000;
// Follows the engine's container events, calling `changed` once per event line, until the
// engine ends the stream (a normal return), `shouldStop` answers true, more than
// `eventsPerSecond` events come within a second or the exchange fails.
void watchEvents(const ContainerEngine& engine, const StopCheck& shouldStop, const std::function<void()>& changed);
// The filter of the event stream, as sent before escaping (a literal: member order matters).
extern const QByteArray eventsFilter;

struct ExecResult {
    std::optional<int> exitCode;   // none when it could not be read
    QByteArray output;
    QByteArray errors;             // standard error, possibly cut
};

// Runs `command` (a program and its arguments, bytes as they are) in a running container.
// `limit` bounds standard output, `idle` and `total` the exchange that carries it.
ExecResult exec(const ContainerEngine& engine, const QString& id, const std::vector<std::string>& command,
                qsizetype limit = 33'554'432, double idle = 20, double total = 60, const StopCheck& shouldStop = {});

inline constexpr double archiveIdle = 30;
// Streams `path` (bytes, escaped on the wire) of the container as tar to `receive`, piece by
// piece; `receive` answers false to stop reading early, a normal end. Its errors pass through.
void archive(const ContainerEngine& engine, const QString& id, const std::string& path, double idle,
             std::optional<double> total, const StopCheck& shouldStop, const UnixHTTP::Receiver& receive);

// The error for an unsuccessful answer; `conflicts` tells a 409 that is a plain conflict from
// one that means "not running". Shared by the requests of this client.
ContainerAPIError failure(const UnixHTTP::Response& response, bool conflicts);

} // namespace vf::ContainerAPI
