/*
 * Computes the AWS Signature Version 4 headers for an S3 request. sign() brings headers and query
 * into one canonical text, hashes it, and signs the hash with a key derived from the secret, the
 * day and the region. encode() supplies the percent-encoding that the canonical query relies on.
 * The store rebuilds the same text from what it receives, so a byte that differs between the
 * signed and the sent request makes the signature fail.
 */
#include "Connections/S3Signer.h"

#include "Support/Sha256.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>

namespace vf::S3Signer {

namespace {

bool isUnreserved(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
        || c == u'.' || c == u'_' || c == u'~';
}

// A high surrogate has to be followed at once by a low one, and a low one may not stand alone.
// Either half by itself has no UTF-8 form.
bool isValidUnicode(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// A view without a copy: the array has to outlive its use. A temporary passed in a call lasts
// until the end of that full expression.
std::span<const std::byte> bytes(const QByteArray& data)
{
    return std::as_bytes(std::span(data.constData(), std::size_t(data.size())));
}

std::span<const std::byte> bytes(const Sha256::Digest& digest)
{
    return std::as_bytes(std::span(digest));
}

// Spaces and tabs only: line breaks stay part of the value.
QString trimmed(const QString& value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(value.at(begin)))
        ++begin;
    while (end > begin && blank(value.at(end - 1)))
        --end;
    return value.sliced(begin, end - begin);
}

} // namespace

// Percent-encodes the UTF-8 bytes of all but the unreserved characters. With keepSlash, "a b/é"
// becomes "a%20b/%C3%A9"; without it the slash becomes "%2F". Text with a broken surrogate pair
// comes back unchanged.
QString encode(const QString& text, bool keepSlash)
{
    if (!isValidUnicode(text))
        return text;
    static constexpr char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isUnreserved(c) || (keepSlash && c == u'/')) {
            out += QChar(c);
            continue;
        }
        // Characters beyond U+FFFF take two code units and must be converted together: U+1F600
        // gives %F0%9F%98%80. The validity check above guarantees that the second unit exists.
        const qsizetype length = QChar::isHighSurrogate(c) ? 2 : 1;
        for (const char byte : text.sliced(i, length).toUtf8()) {
            // char may be signed, and a byte such as 0xC3 would then give a negative index into
            // the digits.
            const auto value = static_cast<unsigned char>(byte);
            out += u'%';
            out += QChar(digits[value >> 4]);
            out += QChar(digits[value & 0xF]);
        }
        i += length - 1;
    }
    return out;
}

QString hex(std::span<const std::uint8_t> digest)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()));
    return QString::fromLatin1(bytes.toByteArray().toHex());
}

// The path goes into the signed text as it stands, so it must already be encoded the way it is
// sent. The result holds only the headers made here; the caller sends its own headers and the host
// along with them, with the values it signed.
QMap<QString, QString> sign(const QString& method, const QString& host, const QString& path, const Query& query,
    const QMap<QString, QString>& headers, const QString& payloadHash, const S3Credentials& credentials,
    const QString& region, const QDateTime& date)
{
    const QString amzDate = date.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString dateStamp = amzDate.left(8);

    // QMap keeps its keys sorted by UTF-16 code unit, which is byte order for lower-case ASCII.
    QMap<QString, QString> table;
    // Names that differ only in case fall together here, and the one inserted last wins.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        table.insert(it.key().toLower(), trimmed(it.value()));
    // These follow the caller's headers, so they replace entries of the same name.
    table.insert(QStringLiteral("host"), host);
    table.insert(QStringLiteral("x-amz-date"), amzDate);
    table.insert(QStringLiteral("x-amz-content-sha256"), payloadHash);
    if (credentials.sessionToken)
        table.insert(QStringLiteral("x-amz-security-token"), *credentials.sessionToken);

    QString canonicalHeaders;
    QStringList names;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        canonicalHeaders += it.key() + u':' + it.value() + u'\n';
        names << it.key();
    }
    const QString signedHeaders = names.join(u';');

    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(query.size());
    // Encoding comes before sorting because the order is defined on the encoded text. Equal names
    // are ordered by value: b=2, a=1, a=0 becomes a=0&a=1&b=2.
    for (const auto& [name, value] : query)
        pairs.emplace_back(encode(name, false), encode(value, false));
    std::sort(pairs.begin(), pairs.end()); // encoded text is ASCII: code-unit order is byte order
    QStringList queryParts;
    for (const auto& [name, value] : pairs)
        queryParts << name + u'=' + value;
    const QString canonicalQuery = queryParts.join(u'&');

    // canonicalHeaders already ends in a line break, so the join leaves the empty line the format
    // wants before the signed names.
    const QString canonicalRequest = QStringList { method, path, canonicalQuery, canonicalHeaders, signedHeaders,
        payloadHash }
                                         .join(u'\n');
    // The scope stands both in the signed text and in the Credential field, and the two must
    // agree.
    const QString scope = dateStamp + u'/' + region + QStringLiteral("/s3/aws4_request");
    const QString stringToSign = QStringList { QStringLiteral("AWS4-HMAC-SHA256"), amzDate, scope,
        hex(Sha256::of(bytes(canonicalRequest.toUtf8()))) }
                                     .join(u'\n');

    const auto mac = [](std::span<const std::byte> key, const QString& message) {
        return Sha256::hmac(key, bytes(message.toUtf8()));
    };
    const QByteArray secret = (QStringLiteral("AWS4") + credentials.secretAccessKey).toUtf8();
    // Each digest is the key of the next step, in this fixed order. The final key is therefore
    // good for one day, one region and S3 only.
    const auto dateKey = mac(bytes(secret), dateStamp);
    const auto regionKey = mac(bytes(dateKey), region);
    const auto serviceKey = mac(bytes(regionKey), QStringLiteral("s3"));
    const auto signingKey = mac(bytes(serviceKey), QStringLiteral("aws4_request"));
    const QString signature = hex(mac(bytes(signingKey), stringToSign));

    QMap<QString, QString> result;
    result.insert(QStringLiteral("x-amz-date"), amzDate);
    result.insert(QStringLiteral("x-amz-content-sha256"), payloadHash);
    result.insert(QStringLiteral("Authorization"),
        QStringLiteral("AWS4-HMAC-SHA256 Credential=") + credentials.accessKeyID + u'/' + scope
            + QStringLiteral(", SignedHeaders=") + signedHeaders + QStringLiteral(", Signature=") + signature);
    // The token was signed as a header above, so it has to be sent as well.
    if (credentials.sessionToken)
        result.insert(QStringLiteral("x-amz-security-token"), *credentials.sessionToken);
    return result;
}

} // namespace vf::S3Signer
