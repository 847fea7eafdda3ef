/*
 * Turns a reference into a list of decoded path components below the package root. `resolve`
 * splits the path while it is still encoded, decodes each piece once and then checks it, so an
 * escaped separator can't pass for a plain name. Every refusal ends in the same error.
 */
#include "Previews/PackagePath.h"

#include "Platform/URL.h"
#include "Previews/PreviewError.h"

#include <QStringDecoder>
#include <QUrl>

#include <optional>

namespace vf::PackagePath {

namespace {

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

bool acceptablePiece(const QString& piece)
{
    // The limit counts bytes, not characters: 128 times "é" is 256 bytes and is refused.
    if (piece.isEmpty() || piece.toUtf8().size() > pieceLimit)
        return false;
    for (const QChar c : piece) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> strictlyDecoded(const QString& piece)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const QChar c = piece[i];
        if (c != u'%') {
            bytes.append(QString(c).toUtf8());
            continue;
        }
        // Two characters must follow: "%4" fails here, while "%41" gives 4 * 16 + 1 = 65, the
        // letter "A". Decoded bytes are not scanned again, so "%2541" becomes the text "%41".
        if (i + 2 >= piece.size())
            return std::nullopt;
        const int high = hexDigitValue(piece[i + 1].toLatin1());
        const int low = hexDigitValue(piece[i + 2].toLatin1());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily. Storing the result as a QString does the decoding, which has to
    // happen before `hasError` is asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QStringList resolve(const QString& reference, const QStringList& base)
{
    if (reference.toUtf8().size() > referenceLimit)
        refuse();
    const QUrl url(reference, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty() || url.hasQuery()
        || !url.authority().isEmpty())
        refuse();
    // Kept encoded so that `strictlyDecoded` judges the escapes. A fragment is not refused but
    // left out: "a.html#x" resolves like "a.html", and "#x" alone has an empty path and is
    // refused.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        refuse();
    QStringList components;
    // A leading slash starts at the package root and ignores the base.
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    else
        components = base;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        const std::optional<QString> decoded = strictlyDecoded(piece);
        if (!decoded || !acceptablePiece(*decoded))
            refuse();
        if (*decoded == u".")
            continue;
        // Compared after decoding. From the base "text/ch", "../img/a.png" gives "text/img/a.png";
        // from an empty base it is refused.
        if (*decoded == u"..") {
            if (components.isEmpty())
                refuse();
            components.removeLast();
            continue;
        }
        components.append(*decoded);
    }
    // Only the final depth counts, so a path may go deeper on the way and climb back.
    if (components.isEmpty() || components.size() > depthLimit)
        refuse();
    return components;
}

} // namespace vf::PackagePath
