/*
 * Decides whether a URL may be contacted and turns host names into addresses that can be judged
 * the same way. isAllowed normalises the host with host(), tries it as a literal, and passes a
 * literal to isLocal. A name that is no literal is accepted without a lookup, so the answers
 * resolve() gives for it need their own isLocal test. Addresses travel as raw bytes in network
 * order, which lets the range tests index them directly.
 */
#include "AppUpdates/FeedAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vf::FeedAddress {

namespace {

bool isLocalIPv4(const std::uint8_t* b)
{
    return b[0] == 0 || b[0] == 10 || b[0] == 127
        || (b[0] == 169 && b[1] == 254)
        || (b[0] == 172 && b[1] >= 16 && b[1] <= 31)
        || (b[0] == 192 && b[1] == 168)
        // Carrier-grade NAT (and the addresses of mesh VPNs), benchmarking, reserved and broadcast.
        || (b[0] == 100 && b[1] >= 64 && b[1] <= 127)
        || (b[0] == 198 && (b[1] == 18 || b[1] == 19))
        || b[0] >= 240;
}

bool allZero(const std::uint8_t* b, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

} // namespace

Address Address::ipv4(std::array<std::uint8_t, 4> bytes)
{
    // The twelve bytes IPv4 does not use stay zero, so the defaulted comparison depends only on
    // the address itself.
    Address address;
    address.family = Family::ipv4;
    std::memcpy(address.bytes.data(), bytes.data(), 4);
    return address;
}

Address Address::ipv6(const std::array<std::uint8_t, 16>& bytes)
{
    Address address;
    address.family = Family::ipv6;
    address.bytes = bytes;
    return address;
}

QString Address::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    const int af = family == Family::ipv4 ? AF_INET : AF_INET6;
    if (!::inet_ntop(af, bytes.data(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

std::optional<QString> host(const QUrl& url)
{
    QString text = url.host(QUrl::FullyDecoded).toLower();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    // The zone goes because inet_pton does not take one: "fe80::1%eth0" becomes "fe80::1".
    if (const qsizetype zone = text.indexOf(u'%'); zone >= 0)
        text.truncate(zone);
    // "localhost." names the same host as "localhost"; without this the comparisons in isAllowed
    // would miss it.
    while (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<Address> literal(const QString& host)
{
    // inet_aton stops at the first white space and takes what came before it.
    for (const QChar c : host)
        if (c.isSpace() || c.unicode() == 0)
            return std::nullopt;
    // The C functions stop at a NUL, which is why the loop above refuses one. inet_aton also reads
    // short forms inet_pton would reject, so "127.1" becomes the bytes 127, 0, 0, 1.
    const QByteArray bytes = host.toUtf8();
    in_addr v4 {};
    if (::inet_aton(bytes.constData(), &v4) != 0) {
        std::array<std::uint8_t, 4> octets {};
        std::memcpy(octets.data(), &v4.s_addr, 4);
        return Address::ipv4(octets);
    }
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, bytes.constData(), &v6) == 1) {
        std::array<std::uint8_t, 16> octets {};
        std::memcpy(octets.data(), &v6, 16);
        return Address::ipv6(octets);
    }
    return std::nullopt;
}

bool isLocal(const Address& address)
{
    const std::uint8_t* b = address.bytes.data();
    if (address.family == Address::Family::ipv4)
        return isLocalIPv4(b);
    if (allZero(b, 15))
        return true;
    // The mask drops the lowest bit, so both FC and FD match: the unique local range fc00::/7.
    if ((b[0] & 0xFE) == 0xFC)
        return true;
    if (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF)
        return true;
    if (allZero(b, 10) && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xFF && b[11] == 0xFF)))
        return isLocalIPv4(b + 12);
    // NAT64: the well-known prefix carries the IPv4 address in its last 4 bytes; where the
    // local-use prefix puts it is the network's choice, and it only ever leads into one network.
    static constexpr std::uint8_t wellKnown[] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, wellKnown, sizeof wellKnown) == 0)
        return isLocalIPv4(b + 12);
    static constexpr std::uint8_t localUse[] = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
    return std::memcmp(b, localUse, sizeof localUse) == 0;
}

bool isAllowed(const QUrl& url)
{
    if (url.scheme().toLower() != u"https")
        return false;
    const std::optional<QString> name = host(url);
    // The dot in the suffix matters: "a.localhost" is refused, while "mylocalhost" is an ordinary
    // name.
    if (!name || *name == u"localhost" || name->endsWith(u".localhost"))
        return false;
    const std::optional<Address> address = literal(*name);
    return !address || !isLocal(*address);
}

std::vector<Address> resolve(const QString& name)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), "443", &hints, &answers) != 0 || !answers)
        return {};
    std::vector<Address> addresses;
    // The length is checked before each cast, and the bytes are copied because the list is freed
    // below. Other address families are skipped.
    for (const addrinfo* answer = answers; answer; answer = answer->ai_next) {
        if (answer->ai_family == AF_INET && answer->ai_addrlen >= sizeof(sockaddr_in)) {
            std::array<std::uint8_t, 4> octets {};
            std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr, 4);
            addresses.push_back(Address::ipv4(octets));
        } else if (answer->ai_family == AF_INET6 && answer->ai_addrlen >= sizeof(sockaddr_in6)) {
            std::array<std::uint8_t, 16> octets {};
            std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in6*>(answer->ai_addr)->sin6_addr, 16);
            addresses.push_back(Address::ipv6(octets));
        }
    }
    ::freeaddrinfo(answers);
    return addresses;
}

} // namespace vf::FeedAddress
