/*
 * Indexes the float tensors of a safetensors file and widens them to 32 bits on demand. Parsing
 * walks the JSON header once, checks each float tensor's shape and byte range against the data
 * behind the header, and stores it by name with a pointer into the caller's bytes; values are
 * copied only by floats(), which relies on those checks. One bad float tensor refuses the whole
 * file, while tensors of other types are passed over unchecked.
 */
#include "ModelWorker/SafeTensors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <limits>

namespace vf {

namespace {

// The header is text of a few kilobytes; far more is not a model's.
constexpr std::uint64_t kHeaderLimit = 100'000'000;

// Widens a half float by moving the exponent's bias from 15 to 127 and the mantissa up by 13 bits.
// 0x3C00 has exponent 15, which becomes 127, and so gives 1.0.
float fromHalf(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1F;
    std::uint32_t mantissa = h & 0x3FF;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: shift until the leading one leaves the mantissa.
            exponent = 127 - 15 + 1;
            // Ends because the mantissa is not zero here. 0x0200 needs one shift, taking the
            // exponent from 113 to 112, which is 2 to the power -15.
            while ((mantissa & 0x400) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else if (exponent == 0x1F) {
        // An exponent of all ones stays all ones: infinity with an empty mantissa, otherwise not a
        // number.
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

bool fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

// An empty shape is a single value and gives 1; a dimension of zero gives 0.
std::int64_t SafeTensors::Tensor::elements() const
{
    std::int64_t n = 1;
    for (std::int64_t d : shape)
        n *= d;
    return n;
}

std::vector<float> SafeTensors::Tensor::floats() const
{
    const std::size_t n = std::size_t(elements());
    std::vector<float> out(n);
    switch (type) {
    case Type::f32:
        // parse() has made sure that the range holds exactly this many bytes.
        std::memcpy(out.data(), data, n * 4);
        break;
    case Type::f16:
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t h;
            // Copied bytewise, because the header may have any length and the data need not lie on
            // an even address.
            std::memcpy(&h, data + 2 * i, 2);
            out[i] = fromHalf(h);
        }
        break;
    case Type::bf16:
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t h;
            std::memcpy(&h, data + 2 * i, 2);
            // This type is the upper half of a 32-bit float, so a shift is enough: 0x3F80 becomes
            // 0x3F800000, which is 1.0.
            const std::uint32_t bits = std::uint32_t(h) << 16;
            std::memcpy(&out[i], &bits, 4);
        }
        break;
    }
    return out;
}

std::optional<SafeTensors> SafeTensors::parse(const std::byte* bytes, std::size_t size, std::string* why)
{
    if (size < 8) {
        fail(why, "shorter than its header length");
        return std::nullopt;
    }
    std::uint64_t headerLength = 0;
    // The lowest byte comes first: 0x10, 0x01 and six zeros give 16 + 256 = 272.
    for (int i = 0; i < 8; ++i)
        headerLength |= std::uint64_t(std::to_integer<std::uint8_t>(bytes[i])) << (8 * i);
    // The size is at least 8 here, so the subtraction cannot wrap, whereas adding 8 to an
    // unchecked length could.
    if (headerLength > kHeaderLimit || headerLength > size - 8) {
        fail(why, "header longer than the file");
        return std::nullopt;
    }
    // The array borrows the header's bytes without copying them, and is needed only while the text
    // is parsed.
    const QJsonDocument header = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes + 8), qsizetype(headerLength)));
    if (!header.isObject()) {
        fail(why, "header is not a JSON object");
        return std::nullopt;
    }
    const std::byte* data = bytes + 8 + headerLength;
    const std::uint64_t dataSize = size - 8 - headerLength;
    SafeTensors result;
    const QJsonObject object = header.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__"))
            continue;
        const QJsonObject entry = it.value().toObject();
        const QString dtype = entry.value(QLatin1String("dtype")).toString();
        Tensor tensor;
        std::size_t width = 0;
        if (dtype == QLatin1String("F32")) {
            tensor.type = Type::f32;
            width = 4;
        } else if (dtype == QLatin1String("F16")) {
            tensor.type = Type::f16;
            width = 2;
        } else if (dtype == QLatin1String("BF16")) {
            tensor.type = Type::bf16;
            width = 2;
        } else {
            // Tensors of other types (integer position ids) are not needed.
            continue;
        }
        std::uint64_t elements = 1;
        for (const QJsonValue& d : entry.value(QLatin1String("shape")).toArray()) {
            // Anything but a number reads as -1 and is refused with the negative sizes.
            const double value = d.toDouble(-1);
            if (value < 0 || value > double(std::numeric_limits<std::uint32_t>::max())) {
                fail(why, "bad tensor shape");
                return std::nullopt;
            }
            tensor.shape.push_back(std::int64_t(value));
            // Tested by division before multiplying, so the product never wraps; a zero dimension
            // skips the test, as it cannot be a divisor.
            if (value > 0 && elements > std::numeric_limits<std::uint64_t>::max() / std::uint64_t(value)) {
                fail(why, "bad tensor shape");
                return std::nullopt;
            }
            elements *= std::uint64_t(value);
        }
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        if (offsets.size() != 2) {
            fail(why, "bad data offsets");
            return std::nullopt;
        }
        const double begin = offsets[0].toDouble(-1);
        const double end = offsets[1].toDouble(-1);
        // The range must fit its shape to the byte: {2, 3} in F16 needs 6 * 2 = 12 bytes, so
        // offsets 100 and 112 pass and 100 and 113 do not.
        if (begin < 0 || end < begin || end > double(dataSize)
            || elements > std::numeric_limits<std::uint64_t>::max() / width
            || std::uint64_t(end) - std::uint64_t(begin) != elements * width) {
            fail(why, "tensor outside the file or of the wrong size");
            return std::nullopt;
        }
        // Offsets count from the end of the header, not from the start of the file.
        tensor.data = data + std::uint64_t(begin);
        tensor.bytes = std::size_t(elements * width);
        result.m_tensors.emplace(it.key().toStdString(), std::move(tensor));
    }
    return result;
}

// Null when the name is absent. The pointer leads into the map, so it is good only as long as this
// object.
const SafeTensors::Tensor* SafeTensors::find(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : &found->second;
}

} // namespace vf
