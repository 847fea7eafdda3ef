/*
 * Gathers facts in steps of rising cost: attributes first, then a folder's measurement or a small
 * regular file's whole contents, digest and text. A step that cannot go on returns what is already
 * gathered, so callers must check each optional field. read() does the blocking work, load() runs
 * it on another thread, and diff() compares the texts of two finished records.
 */
#include "WindowSheets/ItemFacts.h"

#include "Footprints/FolderSizer.h"
#include "Model/FileEntry.h"
#include "Support/FileTime.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include <cstddef>
#include <exception>
#include <span>

namespace vf {
namespace {

bool conformsToText(const QMimeType& type)
{
    // These names lack the text/ prefix. inherits() matches the type itself as well as its
    // ancestors, so a type derived from JSON passes too.
    static const char* const kinds[] = {"text/plain", "application/json", "application/x-shellscript"};
    if (type.name().startsWith(QLatin1String("text/")))
        return true;
    for (const char* kind : kinds) {
        if (type.inherits(QLatin1String(kind)))
            return true;
    }
    return false;
}

// The length of the valid UTF-8 prefix: overlong forms, surrogates and values past U+10FFFF
// are invalid.
qsizetype validUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int length = 0;
        // Bounds for the second byte only; later ones take 80-BF. E0 and F0 raise the lower bound
        // against overlong forms, ED lowers the upper one against surrogates, F4 against values
        // past U+10FFFF. ED A0 80, which would be U+D800, fails because A0 exceeds 9F.
        unsigned int low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        // A character cut by the end also stops the scan; the offset of its lead byte is returned
        // so decodes() can look at the rest.
        if (i + length > n)
            return i;
        if (p[i + 1] < low || p[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return i;
        }
        i += length;
    }
    return n;
}

// Valid, or valid up to a last character cut by the end of a full head.
bool decodes(QByteArrayView head, bool full)
{
    const qsizetype valid = validUtf8(head);
    if (valid == head.size())
        return true;
    // A character has at most four bytes, so a cut one leaves at most three. In a head that is not
    // full, nothing was cut and the rest is invalid.
    if (!full || head.size() - valid > 3)
        return false;
    // What remains must be the start of one character cut short.
    const auto lead = static_cast<unsigned char>(head[valid]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    return length > head.size() - valid && validUtf8(head.sliced(valid)) == 0;
}

} // namespace

bool ItemFacts::isText(QByteArrayView data, const std::optional<QMimeType>& type)
{
    if (data.isEmpty())
        return type && type->isValid() && conformsToText(*type);
    const QByteArrayView head = data.first(std::min(data.size(), headLength));
    if (head.contains('\0'))
        return false;
    if (type && type->isValid() && conformsToText(*type))
        return true;
    const bool full = head.size() == headLength;
    if (!decodes(head, full) && !full)
        return false;
    for (const char c : head) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare below
        // 9 and be refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 9 || (byte >= 14 && byte <= 31))
            return false;
    }
    return true;
}

ItemFacts ItemFacts::read(const URL& url, const std::function<bool()>& isCancelled)
{
    ItemFacts facts;
    facts.url = url;
    const std::optional<FileEntry> entry = FileEntry::fromURL(url);
    if (!entry) {
        // Nothing readable: its kind from the extension alone.
        facts.kind = FileEntry::kind(QString::fromUtf8(url.pathExtension()), false, false, std::nullopt, std::nullopt,
                                     std::optional<QMimeType>());
        return facts;
    }
    const std::optional<QMimeType> type = entry->contentType();
    facts.bytes = entry->size();
    facts.kind = entry->kind();
    facts.isFolder = entry->isFolder();
    if (entry->modified())
        facts.modified = dateTime(*entry->modified());
    if (entry->isDirectory()) {
        // Calling an empty std::function throws, so a missing callback must count as never
        // cancelled.
        const FolderSizer::IsCancelled asked = [&isCancelled] { return isCancelled && isCancelled(); };
        // A measurement that yields nothing leaves the entry's own size in place and the file
        // count absent.
        if (const std::optional<FolderSize> size = FolderSizer::measure(url.path(), asked)) {
            facts.bytes = size->bytes;
            facts.files = size->files;
        }
        return facts;
    }
    if (!entry->isRegular() || !facts.bytes || *facts.bytes > contentLimit)
        return facts;
    TextFile::Prefix read;
    try {
        read = TextFile::readPrefix(url, contentLimit);
    } catch (const std::exception&) {
        return facts;
    }
    // The file can grow between the size check and the read, and a digest of a part would not
    // stand for the whole.
    if (read.isTruncated)
        return facts;
    facts.digest = Sha256::of(std::as_bytes(std::span(read.bytes.constData(), std::size_t(read.bytes.size()))));
    if (read.bytes.size() <= textLimit && isText(read.bytes, type))
        facts.text = QString::fromUtf8(read.bytes);
    return facts;
}

std::optional<LineDiff::Result> ItemFacts::diff(const ItemFacts& existing, const ItemFacts& incoming)
{
    if (!existing.text || !incoming.text)
        return std::nullopt;
    // The plain comparison spares normalising equal texts. A single U+00E9 and an e followed by
    // U+0301 decompose to the same sequence, so they too give the empty result.
    if (*existing.text == *incoming.text
        || existing.text->normalized(QString::NormalizationForm_D) == incoming.text->normalized(QString::NormalizationForm_D))
        return LineDiff::Result{};
    return LineDiff::compute(*existing.text, *incoming.text);
}

QCoro::Task<ItemFacts> ItemFacts::load(URL url, CancelToken token)
{
    auto work = [url, token] { return read(url, [token] { return token.isCancelled(); }); };
    ItemFacts facts = co_await OwnThread::run(std::move(work));
    co_return facts;
}

} // namespace vf
