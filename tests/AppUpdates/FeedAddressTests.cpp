/*
 * Pins down which feed URLs may be contacted, following a URL through the steps of FeedAddress:
 * the host is taken out and normalised, read as a literal address where it is one, and judged by
 * its range. The tables pair a URL with the expected answer and print it on failure. The last test
 * asks the system's resolver instead, and checks that what it returns for localhost is recognised
 * as local.
 */
#include "AppUpdates/FeedAddress.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(FeedAddress, OnlySecureAddressesOnThePublicNetworkAreAllowed)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"HTTPS://Example.COM/", true},
        {"https://example.com./feed.xml", true},
        {"https://172.15.0.1/", true},
        {"https://172.32.0.1/", true},
        {"https://224.0.0.1/", true},
        {"https://203.0.113.5/", true},
        {"https://[fec0::1]/", true},
        {"https://[ff02::1]/", true},
        {"https://[::ffff:203.0.113.5]/", true},
        {"https://[64:ff9b::cb00:7105]/", true},   // NAT64 of 203.0.113.5
        {"http://example.com/", false},
        {"ftp://example.com/", false},
        {"example.com/feed", false},
        {"https:///feed", false},
        {"https://localhost/", false},
        {"https://LOCALHOST./", false},
        {"https://printer.localhost/", false},
        {"https://[::1]/", false},
        {"https://127.1/", false},
        {"https://2130706433/", false},
        {"https://0x7f.1/", false},
        {"https://10.1.2.3/", false},
        {"https://172.16.0.1/", false},
        {"https://172.31.255.255/", false},
        {"https://192.168.0.10/", false},
        {"https://169.254.7.7/", false},
        {"https://[::]/", false},
        {"https://[fd12::1]/", false},
        {"https://[fe80::1]/", false},
        {"https://[fe80::1%25en0]/", false},
        {"https://[::ffff:192.168.1.1]/", false},
        {"https://[::10.0.0.1]/", false},
        {"https://0/", false},
        // Carrier-grade NAT, benchmarking, reserved and broadcast ranges, and NAT64 into them.
        {"https://100.64.0.1/", false},
        {"https://100.127.255.254/", false},
        {"https://198.18.0.1/", false},
        {"https://198.19.255.255/", false},
        {"https://240.0.0.1/", false},
        {"https://255.255.255.255/", false},
        {"https://[64:ff9b::a00:1]/", false},
        {"https://[64:ff9b:1::cb00:7105]/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedAddress::isAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    // Just outside the added ranges.
    for (const char* outside : {"https://100.63.255.255/", "https://100.128.0.1/", "https://198.17.255.255/",
                                "https://198.20.0.1/", "https://239.255.255.255/"})
        EXPECT_TRUE(FeedAddress::isAllowed(QUrl(QString::fromLatin1(outside)))) << outside;
}

TEST(FeedAddress, HostsAreDecodedLowercasedAndStrippedOfBracketsZonesAndDots)
{
    // A host made of dots alone has nothing left once they are stripped, and a file URL has none
    // to begin with; both give nullopt, not an empty name.
    const struct {
        const char* url;
        std::optional<QString> host;
    } cases[] = {
        {"https://Feed.Example.COM./x", QStringLiteral("feed.example.com")},
        {"https://[FE80::1]/", QStringLiteral("fe80::1")},
        {"https://.../", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedAddress::host(QUrl(QString::fromLatin1(c.url))), c.host) << c.url;
}

TEST(FeedAddress, LiteralsTakeEveryFormTheSystemReads)
{
    const auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return FeedAddress::Address::ipv4({a, b, c, d});
    };
    // With fewer than four parts the last one fills the remaining bytes, so 127.1 is 127.0.0.1. A
    // single number is the whole address: 2130706433 is 127 times 16777216, plus 1. Hex parts
    // count as well, 0x7f being 127.
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("127.1")), v4(127, 0, 0, 1));
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("2130706433")), v4(127, 0, 0, 1));
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("0x7f.1")), v4(127, 0, 0, 1));
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("fe80::1"))->family, FeedAddress::Address::Family::ipv6);
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("feed.example.com")), std::nullopt);
    // The system's reader stops at white space; a host holding some is a name, never 127.0.0.1.
    EXPECT_EQ(FeedAddress::literal(QStringLiteral("127.0.0.1 example.com")), std::nullopt);
    EXPECT_EQ(v4(203, 0, 113, 5).toString(), "203.0.113.5");
}

TEST(FeedAddress, TheResolverAnswersLoopbackForLocalhost)
{
    const std::vector<FeedAddress::Address> answers = FeedAddress::resolve(QStringLiteral("localhost"));
    // Has to be fatal, since the loop below would pass without checking anything if there were no
    // answers. There may be IPv4 and IPv6 ones, and each must count as local.
    ASSERT_FALSE(answers.empty());
    for (const FeedAddress::Address& address : answers)
        EXPECT_TRUE(FeedAddress::isLocal(address)) << address.toString().toStdString();
}

} // namespace
} // namespace vf
