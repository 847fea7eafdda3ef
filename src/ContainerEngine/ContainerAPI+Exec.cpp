/*
 * Runs a command in a container and reads a path out of one through the engine's HTTP API. A
 * command takes three requests in fixed order: create the exec, start it and read its output, then
 * ask for its exit code; the id from the first names the other two. In both exec and archive the
 * head callback stores the status before body pieces are sorted: with 200 they go to the
 * demultiplexer or the receiver, otherwise they are kept as error text for failure().
 */
#include "ContainerEngine/ContainerAPI.h"

#include "ContainerEngine/StreamDemux.h"
#include "ContainerEngine/UnixHTTP.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vf::ContainerAPI {

namespace {

constexpr qsizetype errorBodyLimit = 4096;
constexpr qsizetype oneMiB = 1'048'576;
constexpr qsizetype execErrorLimit = 65'536;

// A JSON string of the bytes as they are: a command's paths and names need not be UTF-8, and
// the engine gets them unchanged.
void appendString(QByteArray& json, const std::string& bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    json += '"';
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; as
        // unsigned it is 195 and is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            json += "\\u00";
            json += hex[byte >> 4];
            json += hex[byte & 15];
        } else {
            json += c;
        }
    }
    json += '"';
}

QByteArray execConfiguration(const std::vector<std::string>& command)
{
    // Without a terminal the engine sends output and errors in separately tagged frames, which
    // lets exec return them apart.
    QByteArray json = R"({"AttachStdin":false,"AttachStdout":true,"AttachStderr":true,"Tty":false,"Cmd":[)";
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (i > 0)
            json += ',';
        appendString(json, command[i]);
    }
    // The C locale keeps the tools' messages and formats independent of the image's own settings.
    json += R"(],"Env":["PATH=/usr/sbin:/usr/bin:/sbin:/bin","LC_ALL=C"]})";
    return json;
}

// Collects the start of an unsuccessful answer for its message, then stops reading.
bool collect(QByteArray& body, QByteArrayView piece)
{
    // The room left is never negative, as the body never outgrows the limit: with 4000 bytes held,
    // a piece of 200 adds 96, and the false returned ends the reading.
    body.append(piece.first(std::min(piece.size(), errorBodyLimit - body.size())));
    return body.size() < errorBodyLimit;
}

UnixHTTP::Response sendWrapped(QByteArrayView method, const QByteArray& path, const ContainerEngine& engine,
                               const std::optional<QByteArray>& json)
{
    try {
        return UnixHTTP::send(method, path, engine.socket, json, 10, std::nullopt, oneMiB);
    } catch (const UnixHTTP::Failure& failure) {
        throw ContainerAPIError::transport(failure);
    }
}

QByteArray createExec(const ContainerEngine& engine, const QString& id, const std::vector<std::string>& command)
{
    const UnixHTTP::Response created =
        sendWrapped("POST", engine.path(("/containers/" + id + "/exec").toUtf8()), engine, execConfiguration(command));
    if (created.status() != 201)
        throw failure(created, false);
    const QJsonValue execID = QJsonDocument::fromJson(created.body).object().value(QLatin1String("Id"));
    // The id becomes part of the next two request paths, so it must pass the same check as a
    // container id. Being plain hex, it also survives toLatin1 unchanged.
    if (!execID.isString() || !isContainerID(QStringView(execID.toString())))
        throw ContainerAPIError(ContainerAPIError::Code::malformed);
    return execID.toString().toLatin1();
}

// The exit code, none for any failure: the output is worth more than a lost exit code.
std::optional<int> exitCode(const ContainerEngine& engine, const QByteArray& execID)
{
    try {
        const UnixHTTP::Response inspected = sendWrapped("GET", engine.path("/exec/" + execID + "/json"), engine, {});
        if (inspected.status() != 200)
            return std::nullopt;
        const QJsonValue code = QJsonDocument::fromJson(inspected.body).object().value(QLatin1String("ExitCode"));
        // A null code, a fraction or a value beyond 2e9 gives none. That bound lies below the int
        // maximum of 2147483647, so the conversion cannot overflow.
        if (!code.isDouble() || std::trunc(code.toDouble()) != code.toDouble() || std::fabs(code.toDouble()) > 2e9)
            return std::nullopt;
        return int(code.toDouble());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

ExecResult exec(const ContainerEngine& engine, const QString& id, const std::vector<std::string>& command,
                qsizetype limit, double idle, double total, const StopCheck& shouldStop)
{
    if (!isContainerID(id))
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    const QByteArray execID = createExec(engine, id, command);
    StreamDemux demux(limit, execErrorLimit);
    UnixHTTP::Response start;
    try {
        start.head = UnixHTTP::stream(
            "POST", engine.path("/exec/" + execID + "/start"), engine.socket,
            QByteArrayLiteral(R"({"Detach":false,"Tty":false})"), idle, total, shouldStop,
            [&](const UnixHTTP::Head& head) { start.head = head; },
            [&](QByteArrayView piece) { return start.head.status == 200 ? demux.feed(piece) : collect(start.body, piece); });
    } catch (const UnixHTTP::Failure& failure) {
        throw ContainerAPIError::transport(failure);
    }
    if (start.status() != 200)
        throw failure(start, false);
    // The exit code is asked for only after the output stream has ended, since a running command
    // has none yet.
    return {exitCode(engine, execID), demux.output(), demux.errors()};
}

void archive(const ContainerEngine& engine, const QString& id, const std::string& path, double idle,
             std::optional<double> total, const StopCheck& shouldStop, const UnixHTTP::Receiver& receive)
{
    if (!isContainerID(id))
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    // The checked id needs no escaping, but the path may hold bytes such as & or a space that
    // would change the query.
    const QByteArray request = engine.path(("/containers/" + id + "/archive?path=").toUtf8() + queryEscaped(path));
    UnixHTTP::Response answer;
    try {
        answer.head = UnixHTTP::stream(
            "GET", request, engine.socket, std::nullopt, idle, total, shouldStop,
            [&](const UnixHTTP::Head& head) { answer.head = head; },
            [&](QByteArrayView piece) { return answer.head.status == 200 ? receive(piece) : collect(answer.body, piece); });
    } catch (const UnixHTTP::Failure& failure) {
        throw ContainerAPIError::transport(failure);
    }
    if (answer.status() != 200)
        throw failure(answer, false);
}

} // namespace vf::ContainerAPI
