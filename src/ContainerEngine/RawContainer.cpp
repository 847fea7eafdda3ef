/*
 * Turns one JSON entry of the engine's container list into a ContainerInfo in two stages. The
 * decode() functions check types and keep the values raw; a member of a wrong type, even deep in a
 * port or mount, refuses the whole entry. info() then checks the id, cleans and bounds the texts
 * and caps the lists, dropping a port or mount with an unusable value by itself. Absent and null
 * members are no error, apart from the id.
 */
#include "ContainerEngine/RawContainer.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/ContainerText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <tuple>

namespace vf {

namespace {

// Reads members of one JSON object, each checked for its type; `readable` turns false at the
// first member of a wrong type.
struct Members {
    QJsonObject object;
    bool readable = true;

    // null counts as absent, so a member sent as null doesn't make its object unreadable.
    bool absent(QLatin1String key) const
    {
        const QJsonValue value = object.value(key);
        return value.isUndefined() || value.isNull();
    }
    // None can mean absent or of a wrong type; only `readable` tells which. A decode() can thus
    // read its members in a row and test the flag once at the end. The other readers work the same
    // way.
    std::optional<QString> string(QLatin1String key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return fail<QString>();
        return value.toString();
    }
    std::optional<bool> boolean(QLatin1String key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isBool())
            return fail<bool>();
        return value.toBool();
    }
    std::optional<double> number(QLatin1String key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isDouble())
            return fail<double>();
        return value.toDouble();
    }
    // JSON numbers arrive as doubles: an integer member must hold a whole number that fits.
    std::optional<std::int64_t> integer(QLatin1String key)
    {
        const std::optional<double> value = number(key);
        if (!value)
            return std::nullopt;
        // The largest 64-bit integer is about 9.22e18, and converting a double beyond it is
        // undefined, so the bound sits just below. 80.0 passes; 80.5 fails and marks the object
        // unreadable.
        if (std::trunc(*value) != *value || std::fabs(*value) >= 9.2e18)
            return fail<std::int64_t>();
        return static_cast<std::int64_t>(*value);
    }
    std::optional<QJsonArray> array(QLatin1String key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isArray())
            return fail<QJsonArray>();
        return value.toArray();
    }
    std::optional<QJsonObject> dictionary(QLatin1String key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue value = object.value(key);
        if (!value.isObject())
            return fail<QJsonObject>();
        return value.toObject();
    }
    template <typename T>
    std::optional<T> fail()
    {
        // Nothing sets the flag back to true, so a good member read later can't hide an earlier
        // wrong one.
        readable = false;
        return std::nullopt;
    }
};

// All or nothing: one element that can't be decoded discards the list. None stands for that and
// for an absent array, so the caller has to compare the result with the array it passed in.
template <typename Raw>
std::optional<std::vector<Raw>> decodeAll(const std::optional<QJsonArray>& array)
{
    if (!array)
        return std::nullopt;
    std::vector<Raw> decoded;
    decoded.reserve(std::size_t(array->size()));
    for (const QJsonValue& element : *array) {
        std::optional<Raw> raw = Raw::decode(element);
        if (!raw)
            return std::nullopt;
        decoded.push_back(std::move(*raw));
    }
    return decoded;
}

// Dates beyond 1e11 seconds either side of 1970 are nonsense and overflow the conversions.
std::optional<QDateTime> dateOf(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) >= 1e11)
        return std::nullopt;
    // Rounding to milliseconds keeps a fraction: 1.5 seconds gives 1500. At the bound of 1e11
    // seconds the product is 1e14, well within 64 bits.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*seconds * 1000)), QTimeZone::utc());
}

// Must be asked before a value is narrowed to int, which could turn a huge number into a plausible
// port. 0 is accepted.
bool isPort(std::int64_t value)
{
    return value >= 0 && value <= 65535;
}

std::vector<ContainerPort> portsOf(const std::vector<RawPort>& raw)
{
    std::vector<ContainerPort> ports;
    // The cap counts raw entries, including those skipped below. It also bounds the search for
    // repeats, which compares each port with all those kept so far.
    for (const RawPort& entry : std::span(raw).first(std::min<std::size_t>(raw.size(), 500))) {
        if (!entry.privatePort || !isPort(*entry.privatePort))
            continue;
        ContainerPort port;
        port.containerPort = int(*entry.privatePort);
        // A public port out of range leaves the entry in the list as unpublished instead of
        // dropping it.
        if (entry.publicPort && isPort(*entry.publicPort))
            port.hostPort = int(*entry.publicPort);
        if (entry.ip)
            port.hostIP = ContainerText::clean(*entry.ip, 64);
        port.proto = ContainerText::clean(entry.type.value_or(QStringLiteral("tcp")).toLower(), 8);
        if (std::ranges::find(ports, port) == ports.end())
            ports.push_back(std::move(port));
    }
    // Sorting positions rather than the ports keeps g++ from warning about moved optionals.
    std::vector<std::size_t> order(ports.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Orders by container port, then protocol: 53 tcp, 53 udp, 80 tcp. Being stable, the sort
    // leaves ports that differ only in host address or host port in the engine's order.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return std::tie(ports[a].containerPort, ports[a].proto) < std::tie(ports[b].containerPort, ports[b].proto);
    });
    std::vector<ContainerPort> sorted;
    sorted.reserve(ports.size());
    for (const std::size_t position : order)
        sorted.push_back(ports[position]);
    return sorted;
}

// The project label alone decides whether a container belongs to Compose; a missing service label
// just leaves the service empty.
std::optional<ComposeLabels> composeOf(const QMap<QString, QString>& labels)
{
    const auto project = labels.constFind(QStringLiteral("com.docker.compose.project"));
    if (project == labels.constEnd())
        return std::nullopt;
    ComposeLabels compose;
    compose.project = ContainerText::clean(*project, 200);
    compose.service = ContainerText::clean(labels.value(QStringLiteral("com.docker.compose.service")), 200);
    const auto folder = labels.constFind(QStringLiteral("com.docker.compose.project.working_dir"));
    if (folder != labels.constEnd()) {
        QString cleaned = ContainerText::clean(*folder, 4096);
        // Tested after cleaning, which can change the first character: " /srv" becomes "/srv" and
        // is kept. Any other folder is left out while the project and service remain.
        if (cleaned.startsWith(u'/'))
            compose.workingDirectory = std::move(cleaned);
    }
    return compose;
}

} // namespace

std::optional<RawPort> RawPort::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    Members members {value.toObject()};
    // Members of a braced list are read from left to right, and the flag is tested only after the
    // last of them.
    RawPort port {members.string(QLatin1String("IP")), members.integer(QLatin1String("PrivatePort")),
                  members.integer(QLatin1String("PublicPort")), members.string(QLatin1String("Type"))};
    if (!members.readable)
        return std::nullopt;
    return port;
}

std::optional<RawMount> RawMount::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    Members members {value.toObject()};
    RawMount mount {members.string(QLatin1String("Type")), members.string(QLatin1String("Name")),
                    members.string(QLatin1String("Source")), members.string(QLatin1String("Destination")),
                    members.boolean(QLatin1String("RW"))};
    if (!members.readable)
        return std::nullopt;
    return mount;
}

std::optional<ContainerMount> RawMount::mount() const
{
    ContainerMount mount;
    mount.destination = ContainerText::clean(destination.value_or(QString()), 4096);
    // A mount without an absolute destination is dropped, which upholds the rule ContainerMount
    // states for that field.
    if (!mount.destination.startsWith(u'/'))
        return std::nullopt;
    // A missing type becomes an empty word, which mountKind() reads as other.
    mount.kind = mountKind(type.value_or(QString()));
    if (name)
        mount.name = ContainerText::clean(*name, 300);
    mount.source = ContainerText::clean(source.value_or(QString()), 4096);
    mount.isWritable = rw.value_or(true);
    return mount;
}

std::optional<RawContainer> RawContainer::decode(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    Members members {value.toObject()};
    RawContainer raw;
    const std::optional<QString> id = members.string(QLatin1String("Id"));
    // The id is the one member that must be present. Absent, null or of a wrong type, it ends the
    // decoding here, before the flag is looked at.
    if (!id)
        return std::nullopt;
    raw.id = *id;
    if (const std::optional<QJsonArray> names = members.array(QLatin1String("Names"))) {
        raw.names.emplace();
        for (const QJsonValue& name : *names) {
            // Elements of the array aren't read through `members`, so the flag wouldn't notice a
            // wrong type; it has to be refused on the spot. The labels below are handled alike.
            if (!name.isString())
                return std::nullopt;
            raw.names->append(name.toString());
        }
    }
    raw.image = members.string(QLatin1String("Image"));
    raw.state = members.string(QLatin1String("State"));
    raw.status = members.string(QLatin1String("Status"));
    raw.created = members.number(QLatin1String("Created"));
    if (const std::optional<QJsonObject> labels = members.dictionary(QLatin1String("Labels"))) {
        raw.labels.emplace();
        for (auto label = labels->constBegin(); label != labels->constEnd(); ++label) {
            if (!label.value().isString())
                return std::nullopt;
            raw.labels->insert(label.key(), label.value().toString());
        }
    }
    const std::optional<QJsonArray> mounts = members.array(QLatin1String("Mounts"));
    const std::optional<QJsonArray> ports = members.array(QLatin1String("Ports"));
    // Has to come after all the reads above and before the lists are decoded: a Mounts member that
    // isn't an array also gives none, and without this test it would pass for an absent one.
    if (!members.readable)
        return std::nullopt;
    raw.mounts = decodeAll<RawMount>(mounts);
    raw.ports = decodeAll<RawPort>(ports);
    // An array that was there but gave no list had an element that couldn't be decoded. Where both
    // are missing, the container simply has none.
    if ((mounts && !raw.mounts) || (ports && !raw.ports))
        return std::nullopt;
    return raw;
}

std::optional<ContainerInfo> RawContainer::info() const
{
    // The id is stored as it came, without cleaning, so its form is checked before anything else
    // is built.
    if (!ContainerAPI::isContainerID(id))
        return std::nullopt;
    ContainerInfo info;
    info.id = id;
    if (names && !names->isEmpty()) {
        // Only the first name is used, without one leading slash: "/web" becomes "web".
        QString name = names->first();
        if (name.startsWith(u'/'))
            name.remove(0, 1);
        info.name = ContainerText::clean(name, 200);
    } else {
        // Without a name, the first 12 characters of the id stand in, the same cut as shortID().
        info.name = ContainerText::clean(id.left(12), 200);
    }
    if (labels)
        info.compose = composeOf(*labels);
    info.image = ContainerText::clean(image.value_or(QString()), 300);
    info.state = containerState(state.value_or(QString()));
    info.status = ContainerText::clean(status.value_or(QString()), 120);
    info.created = dateOf(created);
    if (mounts) {
        // The cap applies to the raw list, so mounts that mount() refuses use up part of the 200.
        for (const RawMount& raw : std::span(*mounts).first(std::min<std::size_t>(mounts->size(), 200)))
            if (std::optional<ContainerMount> mount = raw.mount())
                info.mounts.push_back(std::move(*mount));
    }
    if (ports)
        info.ports = portsOf(*ports);
    return info;
}

} // namespace vf
