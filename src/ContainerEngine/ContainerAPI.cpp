/*
 * Acts on containers, lists them and follows their events, and holds the id check and error
 * translation that exec and archive use too. perform and containers share one pattern: a transport
 * failure is rethrown as ContainerAPIError, an unexpected status goes through failure(), and only
 * an accepted answer counts or is parsed. watchEvents works on pieces as they arrive instead, and
 * signals that something changed without reading what the event says.
 */
#include "ContainerEngine/ContainerAPI.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/ContainerText.h"
#include "ContainerEngine/RawContainer.h"
#include "ContainerEngine/UnixHTTP.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <span>

namespace vf::ContainerAPI {

namespace {

constexpr qsizetype messageBytes = 4096;
constexpr qsizetype oneMiB = 1'048'576;
constexpr std::size_t listedContainers = 1000;
// Events come when they come: in effect no idle limit.
constexpr double eventsIdle = 31'536'000;

bool isHexDigit(char16_t c)
{
    // Capitals are refused, so an id has just one accepted spelling.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

const QByteArray eventsFilter = QByteArrayLiteral(
    R"({"type":["container"],"event":["create","destroy","die","kill","oom","pause","rename","restart","start",)"
    R"("stop","unpause","update","died","remove"]})");

bool isContainerID(QStringView text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](QChar c) { return isHexDigit(c.unicode()); });
}

bool isContainerID(QByteArrayView text)
{
    // Where char is signed, a byte above 0x7F widens to a value such as 0xFFC3, outside both digit
    // ranges, and is refused.
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return isHexDigit(char16_t(c)); });
}

ContainerAPIError failure(const UnixHTTP::Response& response, bool conflicts)
{
    const int status = response.status();
    // perform passes true for conflicts, so its 409 goes on to the status error below and keeps
    // the engine's message; the other callers get notRunning.
    if (status == 409 && !conflicts)
        return ContainerAPIError(ContainerAPIError::Code::notRunning);
    if (status == 404)
        return ContainerAPIError(ContainerAPIError::Code::notFound);
    QString message;
    // A body that is not a JSON object, or no longer parses once cut to 4096 bytes, leaves the
    // message empty; the error still carries the status.
    const QJsonDocument document = QJsonDocument::fromJson(response.body.first(std::min(response.body.size(), messageBytes)));
    if (const QJsonValue value = document.object().value(QLatin1String("message")); value.isString())
        message = value.toString();
    return ContainerAPIError::status(status, ContainerText::clean(message, 300));
}

void perform(ContainerAction action, const ContainerEngine& engine, const QString& id)
{
    if (!isContainerID(id))
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    const QByteArray path = engine.path(("/containers/" + id + "/" + endpoint(action)).toUtf8());
    UnixHTTP::Response response;
    try {
        // The engine answers a stop or restart only when it is done, so 40 seconds of silence are
        // allowed here, against 10 for the list.
        response = UnixHTTP::send("POST", path, engine.socket, std::nullopt, 40, 60, oneMiB);
    } catch (const UnixHTTP::Failure& failure) {
        throw ContainerAPIError::transport(failure);
    }
    // 304 means the container already is in the wanted state, such as starting a running one, and
    // counts as success.
    if (response.status() != 200 && response.status() != 204 && response.status() != 304)
        throw failure(response, true);
}

std::vector<ContainerInfo> containers(const ContainerEngine& engine, double total)
{
    UnixHTTP::Response response;
    try {
        // A total time too: an engine that trickles its list a byte at a time is given up.
        response = UnixHTTP::send("GET", engine.path("/containers/json?all=1"), engine.socket, std::nullopt, 10,
                                  total, listLimit);
    } catch (const UnixHTTP::Failure& failure) {
        throw ContainerAPIError::transport(failure);
    }
    if (response.status() != 200)
        throw failure(response, false);
    return parseContainers(response.body);
}

std::vector<ContainerInfo> parseContainers(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw ContainerAPIError(ContainerAPIError::Code::malformed);
    const QJsonArray array = document.array();
    std::vector<RawContainer> raw;
    raw.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        std::optional<RawContainer> decoded = RawContainer::decode(element);
        // One unreadable element fails the whole list, even one past the first 1000, because all
        // are decoded before the cut below.
        if (!decoded)
            throw ContainerAPIError(ContainerAPIError::Code::malformed);
        raw.push_back(std::move(*decoded));
    }
    std::vector<ContainerInfo> infos;
    // Elements without info are skipped but still use up a place: if 10 of the first 1000 have
    // none, the result holds 990, however many follow.
    for (const RawContainer& element : std::span(raw).first(std::min(raw.size(), listedContainers)))
        if (std::optional<ContainerInfo> info = element.info())
            infos.push_back(std::move(*info));
    return infos;
}

void watchEvents(const ContainerEngine& engine, const StopCheck& shouldStop, const std::function<void()>& changed)
{
    QByteArray pending;
    // Events counted in one-second windows, each starting with its first event.
    std::chrono::steady_clock::time_point window;
    int inWindow = 0;
    const auto count = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (inWindow == 0 || now - window >= std::chrono::seconds(1)) {
            window = now;
            inWindow = 0;
        }
        // The 1000th event of a window passes and the 1001st throws before its change is
        // signalled. An event a second or more after the window's first starts again at 1.
        if (++inWindow > eventsPerSecond)
            throw ContainerAPIError::beyond(ContainerAPIError::Code::tooManyEvents, eventsPerSecond);
    };
    const UnixHTTP::Head head = UnixHTTP::stream(
        "GET", engine.path("/events?filters=" + queryEscaped(eventsFilter)), engine.socket, std::nullopt, eventsIdle,
        std::nullopt, shouldStop, {}, [&](QByteArrayView piece) {
            pending.append(piece);
            qsizetype start = 0;
            // A piece may hold several lines or end inside one: "ab\ncd" signals one change, and
            // "cd" waits for its newline.
            for (qsizetype end; (end = pending.indexOf('\n', start)) != -1; start = end + 1) {
                count();
                changed();
            }
            // Only the unfinished tail stays. Its text is never read, so clearing it below loses
            // no event: the newline that ends the line later still signals one.
            pending.remove(0, start);
            // A line that never ends is dropped rather than held without bound.
            if (pending.size() > oneMiB)
                pending.clear();
            return true;
        });
    // The body went to the callback above, so there is no engine message to pass on.
    if (head.status != 200)
        throw ContainerAPIError::status(head.status, QString());
}

} // namespace vf::ContainerAPI
