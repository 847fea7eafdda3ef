/*
 * Works as a state machine over 512-byte blocks: feed() hands each complete header block to
 * header(), which either starts collecting a metadata entry or lets entry() report a member.
 * Metadata waits in m_longName, m_longLink and m_pax until the entry() of the next member uses and
 * clears it. File content is passed on as slices of the fed chunk, then the padding is skipped and
 * the next header is expected. A damaged header throws, while an unreadable time or mode only
 * leaves a default.
 */
#include "ContainerEngine/TarReader.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vf {

namespace {

constexpr qsizetype blockSize = 512;
constexpr double dateLimit = 1e11;

std::string upToNul(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    const QByteArrayView text = end < 0 ? field : field.first(end);
    return std::string(text.data(), std::size_t(text.size()));
}

QByteArrayView field(QByteArrayView block, qsizetype offset, qsizetype length)
{
    return block.sliced(offset, length);
}

// Bytes that fill up the last block: 700 % 512 = 188 gives 324. For 1024 the inner result is 512,
// which the outer remainder turns into 0.
std::int64_t paddingOf(std::int64_t size)
{
    return (blockSize - size % blockSize) % blockSize;
}

// The whole text has to be the number: "12x", " 12" and an empty text give none.
template<typename T>
std::optional<T> parsed(const std::string& text)
{
    T value {};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

// A name or target cut at a NUL, as the header fields are: bytes after one never reach a path.
std::string cutAtNul(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

std::optional<QDateTime> ContainerTime::date(double seconds)
{
    // A pax time can be "inf" or "nan", which from_chars accepts for a double. The range check
    // keeps the product with 1000 inside 64 bits.
    if (!std::isfinite(seconds) || std::abs(seconds) >= dateLimit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::floor(seconds * 1000)), Qt::UTC);
}

std::int64_t ContainerTime::seconds(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return 0;
    // Flooring matters before 1970: -1500 ms is -1.5 and becomes -2, where an integer division
    // would give -1.
    const double value = std::floor(double(date->toMSecsSinceEpoch()) / 1000);
    if (!std::isfinite(value) || std::abs(value) >= dateLimit)
        return 0;
    return std::int64_t(value);
}

QString TarReader::Failure::message() const
{
    return QCoreApplication::translate("TarReader", "The archive is damaged.");
}

// Reads a numeric field in either of its two notations. None means unreadable and differs from 0,
// which a field of only NULs or spaces gives.
std::optional<std::int64_t> TarReader::number(QByteArrayView field)
{
    if (field.isEmpty())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(field[0]);
    if (first & 0x80) {
        // Bit 0x80 marks base 256 and 0x40 then a negative number, which is refused. The low six
        // bits are the top of a big-endian value, so a field 80 00 .. 01 00 reads as 256.
        if (first & 0x40)
            return std::nullopt;
        std::int64_t value = first & 0x3F;
        for (qsizetype i = 1; i < field.size(); ++i) {
            // A larger value would not fit in 63 bits after the shift by 8.
            if (value > (std::int64_t(1) << 55) - 1)
                return std::nullopt;
            value = (value << 8) | static_cast<unsigned char>(field[i]);
        }
        return value;
    }
    std::int64_t value = 0;
    for (const char byte : field) {
        if (byte == '\0')
            break;
        // Spaces are skipped wherever they stand and a NUL ends the number: "0644 " gives 6 * 64 +
        // 4 * 8 + 4 = 420.
        if (byte == ' ')
            continue;
        if (byte < '0' || byte > '7')
            return std::nullopt;
        // The largest value let through, 2^60 - 1, becomes at most 2^63 - 1 with one more digit.
        if (value > (std::int64_t(1) << 60) - 1)
            return std::nullopt;
        value = value * 8 + (byte - '0');
    }
    return value;
}

bool TarReader::checksumMatches(QByteArrayView block)
{
    const std::optional<std::int64_t> stored = number(field(block, 148, 8));
    if (!stored)
        return false;
    std::int64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (qsizetype i = 0; i < blockSize; ++i) {
        // The checksum field itself counts as eight spaces. Both sums are accepted because some
        // writers add the bytes as signed; the two differ only when a byte is 0x80 or above.
        const char byte = i >= 148 && i < 156 ? ' ' : block[i];
        unsignedSum += static_cast<unsigned char>(byte);
        signedSum += static_cast<signed char>(byte);
    }
    return *stored == unsignedSum || *stored == signedSum;
}

// Each record is "length key=value" and a newline, and the length counts the whole record
// including its own digits. "12 path=a/b" with its newline is 12 bytes and stores "a/b" under
// "path".
std::map<std::string, std::string> TarReader::paxRecords(QByteArrayView data)
{
    std::map<std::string, std::string> records;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype space = data.indexOf(' ', start);
        if (space < 0 || space - start > 20)
            break;
        const std::optional<std::int64_t> length =
            parsed<std::int64_t>(std::string(data.data() + start, std::size_t(space - start)));
        // The length must reach past the space and stay within the data, which also makes start
        // advance in every round. A bad record ends the reading, but the ones before it are kept.
        if (!length || *length < 1 || *length > data.size() - start || start + *length <= space + 1)
            break;
        const qsizetype end = start + qsizetype(*length);
        const QByteArrayView record = data.sliced(space + 1, end - space - 1);
        const qsizetype equals = record.indexOf('=');
        if (equals >= 0) {
            QByteArrayView value = record.sliced(equals + 1);
            if (value.endsWith('\n'))
                value.chop(1);
            // A repeated key replaces the earlier value. NULs inside a value are kept here, which
            // is why entry() cuts paths itself.
            records[std::string(record.data(), std::size_t(equals))] = std::string(value.data(), std::size_t(value.size()));
        }
        start = end;
    }
    return records;
}

// A count of 0 goes straight to the next header, so the padding state has at least one byte to
// skip when it is entered.
void TarReader::skip(std::int64_t count)
{
    m_padding = count;
    m_state = count > 0 ? State::padding : State::header;
}

// A 'g' entry matches no branch: its bytes are collected and dropped. A second 'x' entry replaces
// the whole map and does not add to it.
void TarReader::applyMeta(char kind)
{
    if (kind == 'L')
        m_longName = upToNul(m_meta);
    else if (kind == 'K')
        m_longLink = upToNul(m_meta);
    else if (kind == 'x')
        m_pax = paxRecords(m_meta);
    m_meta.clear();
}

void TarReader::header(QByteArrayView block, const Handler& handler)
{
    // Two zero blocks in a row end the archive, a single one is passed over. The test has to
    // precede the checksum: a zero block stores 0, but its sum is 8 * 32 = 256.
    if (std::all_of(block.begin(), block.end(), [](char byte) { return byte == '\0'; })) {
        if (++m_zeroBlocks == 2)
            m_state = State::finished;
        return;
    }
    m_zeroBlocks = 0;
    if (!checksumMatches(block))
        throw Failure();
    const char flag = block[156];
    std::optional<std::int64_t> size = number(field(block, 124, 12));
    if (!size || *size < 0)
        throw Failure();
    // A pax size replaces the header's, and an unreadable or negative one is ignored. The header
    // field has to be readable in either case.
    if (const auto found = m_pax.find("size"); found != m_pax.end())
        if (const auto paxSize = parsed<std::int64_t>(found->second); paxSize && *paxSize >= 0)
            size = paxSize;
    if (*size > sizeLimit)
        throw Failure();
    if (flag == 'K' || flag == 'L' || flag == 'g' || flag == 'x') {
        if (*size > metaLimit)
            throw Failure();
        m_meta.clear();
        // No content follows, so the entry takes effect at once and the next block is again a
        // header.
        if (*size == 0) {
            applyMeta(flag);
            return;
        }
        m_metaKind = flag;
        m_left = *size;
        m_padding = paddingOf(*size);
        m_state = State::meta;
        return;
    }
    entry(block, flag, *size, handler);
}

void TarReader::entry(QByteArrayView block, char flag, std::int64_t size, const Handler& handler)
{
    Event event {.kind = Event::Kind::begin};
    TarEntry& item = event.entry;
    // A pax path comes first, then a GNU long name, then the name field with its prefix:
    // "usr/share" and "doc/a" give "usr/share/doc/a".
    if (const auto found = m_pax.find("path"); found != m_pax.end()) {
        item.path = cutAtNul(found->second);
    } else if (m_longName) {
        item.path = *m_longName;
    } else {
        item.path = upToNul(field(block, 0, 100));
        // Only the POSIX magic: GNU headers keep access and change times where the prefix would be.
        const std::string prefix = upToNul(field(block, 345, 155));
        if (field(block, 257, 6) == QByteArrayView("ustar\0", 6) && !prefix.empty())
            item.path = prefix + "/" + item.path;
    }
    if (const auto found = m_pax.find("linkpath"); found != m_pax.end())
        item.linkTarget = cutAtNul(found->second);
    else if (m_longLink)
        item.linkTarget = *m_longLink;
    else
        item.linkTarget = upToNul(field(block, 157, 100));
    switch (flag) {
    case '\0': case '0': case '7': item.kind = TarEntry::Kind::file; break;
    case '5': item.kind = TarEntry::Kind::directory; break;
    case '2': item.kind = TarEntry::Kind::symlink; break;
    case '1': item.kind = TarEntry::Kind::hardlink; break;
    default: item.kind = TarEntry::Kind::other; break;
    }
    std::optional<double> mtime;
    if (const auto found = m_pax.find("mtime"); found != m_pax.end())
        mtime = parsed<double>(found->second);
    // Reached when the pax time is missing or unreadable. A readable one that is out of range is
    // not replaced and leaves the date empty.
    if (!mtime)
        if (const auto stamp = number(field(block, 136, 12)))
            mtime = double(*stamp);
    if (mtime)
        item.modified = ContainerTime::date(*mtime);
    item.mode = std::uint32_t(number(field(block, 100, 8)).value_or(0) & 07777);
    // "etc/" becomes "etc", while "/" alone stays.
    while (item.path.size() > 1 && item.path.ends_with('/'))
        item.path.pop_back();
    item.size = item.kind == TarEntry::Kind::file ? size : 0;
    // Metadata describes one member only; left in place, it would rename the next one too.
    m_longName.reset();
    m_longLink.reset();
    m_pax.clear();
    const bool isFile = item.kind == TarEntry::Kind::file;
    handler(event);
    if (isFile) {
        m_left = size;
        m_padding = paddingOf(size);
        m_state = State::body;
    } else {
        handler(Event {.kind = Event::Kind::end});
        // Content declared by a member that is no file is skipped without a data event.
        skip(size + paddingOf(size));
    }
}

void TarReader::feed(QByteArrayView data, const Handler& handler)
{
    qsizetype position = 0;
    for (;;) {
        const qsizetype available = data.size() - position;
        switch (m_state) {
        case State::body:
            // Tested before asking for more bytes, so the end event of an empty or just completed
            // file comes in this call and does not wait for another chunk.
            if (m_left == 0) {
                handler(Event {.kind = Event::Kind::end});
                skip(m_padding);
                continue;
            }
            if (available == 0)
                return;
            {
                const qsizetype taken = qsizetype(std::min<std::int64_t>(m_left, available));
                m_left -= taken;
                position += taken;
                handler(Event {.kind = Event::Kind::data, .data = data.sliced(position - taken, taken)});
            }
            continue;
        case State::padding: {
            if (available == 0)
                return;
            const qsizetype taken = qsizetype(std::min<std::int64_t>(m_padding, available));
            position += taken;
            skip(m_padding - taken);
            continue;
        }
        case State::meta: {
            if (available == 0)
                return;
            const qsizetype taken = qsizetype(std::min<std::int64_t>(m_left, available));
            m_meta.append(data.sliced(position, taken));
            position += taken;
            m_left -= taken;
            if (m_left == 0) {
                applyMeta(m_metaKind);
                skip(m_padding);
            }
            continue;
        }
        case State::header: {
            // A header lying whole in the chunk is read in place. Otherwise m_block gathers it:
            // with 188 bytes held, the next 324 complete it.
            if (m_block.isEmpty() && available >= blockSize) {
                position += blockSize;
                header(data.sliced(position - blockSize, blockSize), handler);
                continue;
            }
            const qsizetype taken = std::min(available, blockSize - m_block.size());
            m_block.append(data.sliced(position, taken));
            position += taken;
            if (m_block.size() < blockSize)
                return;
            const QByteArray block = std::exchange(m_block, QByteArray());
            header(block, handler);
            continue;
        }
        case State::finished:
            return;
        }
    }
}

} // namespace vf
