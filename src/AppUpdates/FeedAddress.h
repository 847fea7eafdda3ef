#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The rules every address of the update check must pass: a secure web address on the public
// network, never plain HTTP, never this computer, never a local or private network. Pure, except
// for resolve().
namespace FeedAddress {

// One address literal, its bytes in network order.
struct Address {
    enum class Family { ipv4, ipv6 };
    Family family = Family::ipv4;
    std::array<std::uint8_t, 16> bytes {};   // the first 4 for ipv4

    static Address ipv4(std::array<std::uint8_t, 4> bytes);
    static Address ipv6(const std::array<std::uint8_t, 16>& bytes);
    // The literal as a URL host takes it (IPv6 without brackets).
    QString toString() const;
    bool operator==(const Address&) const = default;
};

// The URL is https, has a host that is neither localhost nor a local literal. Names are not resolved.
bool isAllowed(const QUrl& url);
// The host decoded and lowercased, without brackets, zone or trailing dots; none when empty.
std::optional<QString> host(const QUrl& url);
// The host as an IPv4 literal (every form inet_aton takes: 127.1, 2130706433, 0x7f.1) or an IPv6 one.
std::optional<Address> literal(const QString& host);
// This computer, a private or link-local network, carrier-grade NAT, benchmarking and reserved
// IPv4 ranges, and the IPv6 forms that carry such an IPv4 address.
bool isLocal(const Address& address);

// What the system's resolver answers for a host name (service "443", stream sockets), in its
// order; empty when it answers nothing or fails. Blocking: an own thread.
std::vector<Address> resolve(const QString& name);

} // namespace FeedAddress
} // namespace vf
