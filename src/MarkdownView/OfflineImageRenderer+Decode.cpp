/*
 * Turns the data URL a drawing script returns into an image, taking the text as untrusted input.
 * It checks length, prefix, base64 form and PNG signature in that order, cheapest first, before
 * the image reader sees a byte, and the reader then works under byte, pixel and side limits. The
 * asynchronous form runs the same steps on the CPU pool.
 */
#include "MarkdownView/OfflineImageRenderer.h"

#include "NativeReaders/WQImageReader.h"
#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"
#include "Previews/PreviewError.h"

namespace vf {

namespace {

constexpr char pngPrefix[] = "data:image/png;base64,";
constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";

// RFC 4648 with padding and nothing else: no white space, no line breaks, no URL alphabet.
bool isStrictBase64(QByteArrayView text)
{
    // Padded base64 comes in groups of four. Empty text passes here and is refused later for
    // lacking the signature.
    if (text.size() % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
        // Once a padding sign has been seen only more of them may follow: QQ== passes, QQ=A does
        // not, and ==== fails the final count.
        if (!alphabet || padding > 0)
            return false;
    }
    return padding <= 2;
}

} // namespace

QImage OfflineImageRenderer::decodePNGNow(const QString& dataURL, const CancelToken& token)
{
    token.throwIfCancelled();
    const QByteArray text = dataURL.toUtf8();
    if (text.size() > resultLimit || !text.startsWith(pngPrefix))
        throw PreviewError::unsupported();
    // The array's size includes its terminating zero, which is not part of the prefix; the
    // signature below is measured the same way.
    const QByteArrayView encoded = QByteArrayView(text).sliced(sizeof(pngPrefix) - 1);
    if (!isStrictBase64(encoded))
        throw PreviewError::unsupported();
    auto decoded = QByteArray::fromBase64Encoding(encoded.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.startsWith(QByteArrayView(pngSignature, sizeof(pngSignature) - 1)))
        throw PreviewError::unsupported();
    auto reader = WQImageReader::openData(decoded.decoded, byteLimit, pixelLimit, 1);
    if (!reader)
        throw reader.error();
    auto thumbnail = (*reader)->thumbnailWithMaximumSide(maximumSide);
    if (!thumbnail)
        throw thumbnail.error();
    // The reader is not given the token, so a cancellation during decoding is noticed here.
    token.throwIfCancelled();
    QImage image = thumbnail->image();
    image.setDevicePixelRatio(1);
    return image;
}

QCoro::Task<QImage> OfflineImageRenderer::decodePNG(QString dataURL, CancelToken token)
{
    auto dispatch = [](std::function<void()> job) { startOnPool(cpuPool(), std::move(job)); };
    // The job owns the text and the token, so it does not depend on the caller's copies.
    QCoro::Task<QImage> decoding =
        runElsewhere(std::move(dispatch), [dataURL = std::move(dataURL), token = std::move(token)] {
            return decodePNGNow(dataURL, token);
        });
    co_return co_await decoding;
}

} // namespace vf
