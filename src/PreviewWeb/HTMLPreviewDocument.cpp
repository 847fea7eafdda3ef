/*
 * Serves an HTML page from disk to a web view, together with the style sheets and pictures in its
 * folder and below. open() reads and prepares the page once and keeps its stamp and a descriptor
 * of its folder. Later requests go through serve() on the document's queue, which checks that the
 * page is unchanged and answers from memory, from the cache or by a first read below that folder.
 * Cache, attempts and allowances have no lock and rely on being used from that queue alone.
 * components() is the address check that the book preview shares.
 */
#include "PreviewWeb/HTMLPreviewDocument.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/SerialQueue.h"
#include "Previews/PackagePath.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewMarkup.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

namespace {

constexpr qsizetype addressLimit = 4'096;   // UTF-8 bytes
constexpr qsizetype pieceLimit = 255;       // UTF-8 bytes
// Counts the file name too: at most 15 folders and a name.
constexpr qsizetype depthLimit = 16;

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

enum class Kind { styleSheet, picture };

// Decides by extension alone, in any case, before a file is opened. The added "/" makes the
// relative key an absolute path for the file URL. An extension outside the list, such as "svg",
// yields nothing, and readResource() refuses it.
std::optional<Kind> kindOf(const QByteArray& key)
{
    const QString extension = QString::fromStdString(URL::fileURL("/" + key.toStdString()).pathExtension()).toLower();
    if (extension == u"css")
        return Kind::styleSheet;
    static const QStringList pictures {u"png"_qs,  u"jpg"_qs, u"jpeg"_qs, u"gif"_qs, u"webp"_qs, u"heic"_qs,
                                       u"heif"_qs, u"avif"_qs, u"tif"_qs, u"tiff"_qs, u"ico"_qs,  u"bmp"_qs};
    if (pictures.contains(extension))
        return Kind::picture;
    return std::nullopt;
}

// A piece of a request path, decoded: text, not a path step, no separator and nothing invisible.
bool acceptablePiece(const QString& piece)
{
    // Measured in UTF-8 bytes, not characters: 127 times "é" is 254 bytes and passes, 128 times is
    // 256 and does not.
    if (piece.isEmpty() || piece == u"." || piece == u".." || piece.toUtf8().size() > pieceLimit)
        return false;
    // Goes by whole code points, because in UTF-16 a character beyond U+FFFF would show up as two
    // surrogates and hide its real category. The format category covers zero-width characters and
    // direction overrides.
    for (const char32_t c : piece.toUcs4()) {
        const auto category = QChar::category(c);
        if (c == U'/' || c == U'\\' || category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

// The page and its resources are opened without following a link and without waiting on a
// device that poses as a file.
FileDescriptor openFile(int folder, const std::string& name)
{
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        FileStatus::throwError(EACCES);
    return file;
}

// O_NOFOLLOW guards only the last component of a path, so `name` has to be a single component.
// Deeper folders are reached by one call per step.
FileDescriptor openFolder(int folder, const std::string& name)
{
    FileDescriptor opened(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened)
        FileStatus::throwError(EACCES);
    return opened;
}

// Up to `count` bytes from the descriptor's position; fewer only at the end of the file.
QByteArray readUpTo(int descriptor, std::int64_t count)
{
    QByteArray data(qsizetype(count), Qt::Uninitialized);
    qsizetype filled = 0;
    // read() may deliver less than asked for before the end of the file, so the loop goes on until
    // the buffer is full or read() returns 0. A call interrupted by a signal is repeated.
    while (filled < data.size()) {
        const ssize_t got = ::read(descriptor, data.data() + filled, std::size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            FileStatus::throwLastError();
        if (got == 0)
            break;
        filled += got;
    }
    data.truncate(filled);
    return data;
}

} // namespace

// Has to come before the page's own markup, since a policy in a meta element does not apply to
// content that precedes it.
const QByteArray& HTMLPreviewDocument::head()
{
    static const QByteArray text = QByteArray(R"(<!doctype html><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" )")
                                   + R"(content=")" + policy
                                   + R"("><meta http-equiv="x-dns-prefetch-control" content="off">)";
    return text;
}

HTMLPreviewDocument::HTMLPreviewDocument(Made, URL sourceURL, std::shared_ptr<ChosenFile> chosen)
    : m_sourceURL(std::move(sourceURL))
    , m_chosen(std::move(chosen))
    , m_queue(std::make_unique<SerialQueue>("dev.vellfiles.html-document"))
{
}

// Defined here, where SerialQueue is a complete type, as std::unique_ptr needs in order to delete
// it.
HTMLPreviewDocument::~HTMLPreviewDocument() = default;

std::shared_ptr<HTMLPreviewDocument> HTMLPreviewDocument::open(const URL& url, std::shared_ptr<ChosenFile> chosen,
                                                               const CancelToken& token)
{
    token.throwIfCancelled();
    if (!url.isFileURL())
        refuse();
    // A file chosen earlier must be the one `url` names; otherwise the caller would show one file
    // under another's address.
    if (chosen && chosen->url().path() != url.path())
        FileStatus::throwError(ESTALE);
    if (!chosen)
        chosen = std::make_shared<ChosenFile>(url);
    auto document = std::make_shared<HTMLPreviewDocument>(Made {}, url, std::move(chosen));
    // Throws when the page cannot be used, so a caller only receives a document whose page, folder
    // and address are set.
    document->openPage(token);
    return document;
}

// Takes the file's status before and after reading and accepts the text only if both stamps agree,
// so a page rewritten in the meantime is not shown half old, half new. That stamp becomes the
// reference for each later unchanged().
void HTMLPreviewDocument::openPage(const CancelToken& token)
{
    m_chosen->withParent([&](int parent, const std::string& name, const struct statx&) {
        const FileDescriptor file = openFile(parent, name);
        const auto first = FileStatus::of(file.get());
        // The identity check catches another file put under the same name since it was chosen. The
        // size check turns down a large file before reading, and bytes() catches one that grows
        // afterwards.
        if (!first || !FileStatus::isRegularFile(*first) || FileIdentity::from(*first) != m_chosen->identity()
            || first->stx_size > std::uint64_t(TextFile::limit))
            refuse();
        const QByteArray raw = bytes(file.get(), TextFile::limit);
        token.throwIfCancelled();
        const std::optional<QString> text = TextFile::decode(raw);
        if (!text || text->trimmed().isEmpty())
            refuse();
        const auto second = FileStatus::of(file.get());
        if (!second || Stamp::from(*second) != Stamp::from(*first))
            FileStatus::throwError(ESTALE);
        // A descriptor of its own, so resources can be opened after withParent() returns, and from
        // the same folder even if its path is renamed.
        m_folder = openFolder(parent, ".");
        m_stamp = Stamp::from(*second);
        m_document = head() + HTMLPreviewMarkup::prepare(*text).toUtf8();
        // A name that is not UTF-8 cannot travel in a request; the page goes by its repaired name.
        m_pageName = QString::fromUtf8(name);
    });
    m_url.setScheme(QString::fromLatin1(scheme));
    m_url.setHost(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // DecodedMode takes the name as plain text, so "50%.html" travels as "50%25.html".
    // components() decodes it back to m_pageName, which serve() compares.
    m_url.setPath(u'/' + m_pageName, QUrl::DecodedMode);
}

// Asking for one byte more tells a file of exactly `limit` bytes from a longer one: with a limit
// of 100, reading 101 bytes means refusal.
QByteArray HTMLPreviewDocument::bytes(int descriptor, std::int64_t limit)
{
    QByteArray data = readUpTo(descriptor, limit + 1);
    if (data.size() > limit)
        refuse();
    return data;
}

// Returns the page's text unprepared. Unlike openPage(), it shortens a file that is too long
// instead of refusing it, and accepts an empty one.
TextFile HTMLPreviewDocument::source(const ChosenFile& chosen, const CancelToken& token)
{
    token.throwIfCancelled();
    return chosen.withParent([&](int parent, const std::string& name, const struct statx&) {
        const FileDescriptor file = openFile(parent, name);
        const auto first = FileStatus::of(file.get());
        if (!first || !FileStatus::isRegularFile(*first) || FileIdentity::from(*first) != chosen.identity())
            FileStatus::throwError(ESTALE);
        QByteArray raw = readUpTo(file.get(), TextFile::limit + 1);
        const bool truncated = raw.size() > TextFile::limit;
        if (truncated) {
            raw.truncate(TextFile::limit);
            // Cutting at the last line feed drops the partial line, which might also end inside a
            // multi-byte character. With the last line feed at index 900, bytes 0 to 899 remain.
            // Text without one keeps the cut at the limit.
            if (const qsizetype lineFeed = raw.lastIndexOf('\n'); lineFeed >= 0)
                raw.truncate(lineFeed);
        }
        const std::optional<QString> text = TextFile::decode(raw);
        if (!text)
            refuse();
        const auto second = FileStatus::of(file.get());
        if (!second || Stamp::from(*second) != Stamp::from(*first))
            FileStatus::throwError(ESTALE);
        token.throwIfCancelled();
        return TextFile {TextFile::normalizeNewlines(*text), truncated};
    });
}

// Turns a request address into decoded path components, or refuses it. The result has at least one
// component and no empty one, so callers may use back(). Query and fragment are not part of the
// result but count toward the address length.
QStringList HTMLPreviewDocument::components(const QUrl& url, const QUrl& origin)
{
    if (url.scheme() != QLatin1String(scheme) || url.host(QUrl::FullyEncoded) != origin.host(QUrl::FullyEncoded))
        refuse();
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1)
        refuse();
    if (url.toEncoded().size() > addressLimit || !url.isValid())
        refuse();
    // Split while still encoded, so "a%2Fb" stays one piece. It decodes to "a/b", which
    // acceptablePiece() refuses, instead of passing as a folder and a file. The path "/" gives one
    // empty piece and is refused too.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(u'/'))
        refuse();
    const QStringList pieces = path.mid(1).split(u'/');
    if (pieces.size() > depthLimit)
        refuse();
    QStringList parts;
    for (const QString& piece : pieces) {
        const std::optional<QString> decoded = PackagePath::strictlyDecoded(piece);
        if (!decoded || !acceptablePiece(*decoded))
            refuse();
        parts.append(*decoded);
    }
    return parts;
}

QCoro::Task<HTMLPreviewResource> HTMLPreviewDocument::read(QUrl url, CancelToken token)
{
    // Keeps the document while its request runs on the queue, which holds only `this`.
    const auto self = shared_from_this();
    auto work = [this, url = std::move(url), token = std::move(token)] { return serve(url, token); };
    co_return co_await m_queue->run(std::move(work));
}

QCoro::Task<void> HTMLPreviewDocument::verify(CancelToken token)
{
    const auto self = shared_from_this();
    auto work = [this, token = std::move(token)] {
        token.throwIfCancelled();
        unchanged();
    };
    co_await m_queue->run(std::move(work));
}

WebPreviewContent HTMLPreviewDocument::content()
{
    return WebPreviewContent::buffered([self = shared_from_this()](QUrl url, CancelToken token) {
        return self->read(std::move(url), std::move(token));
    });
}

// Watches the page only. A cached style sheet or picture is served as first read, even if its file
// has changed since.
void HTMLPreviewDocument::unchanged() const
{
    m_chosen->withParent([this](int, const std::string&, const struct statx& status) {
        if (Stamp::from(status) != m_stamp)
            FileStatus::throwError(ESTALE);
    });
}

// The order matters: a changed page stops every answer, cached ones included. The page and cached
// resources use up no attempt; only a first try at a resource does.
HTMLPreviewResource HTMLPreviewDocument::serve(const QUrl& url, const CancelToken& token)
{
    token.throwIfCancelled();
    unchanged();
    const QStringList parts = components(url, m_url);
    if (parts.size() == 1 && parts.front() == m_pageName)
        return HTMLPreviewResource {m_document, u"text/html; charset=utf-8"_qs};
    const QByteArray key = parts.join(u'/').toUtf8();
    if (const auto cached = m_cache.constFind(key); cached != m_cache.cend())
        return *cached;
    // A resource is tried once: one that failed stays refused, even once it exists.
    if (m_attempts.size() >= requestLimit || m_attempts.contains(key))
        refuse();
    // Recorded before reading, so a read that throws still counts toward requestLimit.
    m_attempts.insert(key);
    HTMLPreviewResource resource = readResource(parts, key);
    m_cache.insert(key, resource);
    return resource;
}

HTMLPreviewResource HTMLPreviewDocument::readResource(const QStringList& parts, const QByteArray& key)
{
    const std::optional<Kind> kind = kindOf(key);
    if (!kind)
        refuse();
    // A duplicate, so the walk below can replace and close `folder` while m_folder stays open for
    // the next request.
    FileDescriptor folder(::fcntl(m_folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder)
        FileStatus::throwError(EIO);
    // Opens all components but the last as folders: for "img/a/b.png" first "img", then "a" inside
    // it. A symbolic link at any step makes the open fail.
    for (qsizetype k = 0; k + 1 < parts.size(); ++k)
        folder = openFolder(folder.get(), parts[k].toStdString());
    const FileDescriptor file = openFile(folder.get(), parts.back().toStdString());
    const std::int64_t allowed = std::min(*kind == Kind::styleSheet ? styleSheetLimit : pictureFileLimit,
                                          m_remainingBytes);
    const auto first = FileStatus::of(file.get());
    // The limit is raised to at least 0 before the cast, as a negative one would turn into a huge
    // unsigned number and let any size pass.
    if (!first || !FileStatus::isRegularFile(*first) || first->stx_size > std::uint64_t(std::max<std::int64_t>(allowed, 0)))
        refuse();
    const QByteArray raw = bytes(file.get(), allowed);
    // Charged before decoding and not returned if the content turns out to be unusable.
    m_remainingBytes -= raw.size();
    HTMLPreviewResource resource;
    if (*kind == Kind::styleSheet) {
        const std::optional<QString> text = TextFile::decode(raw);
        if (!text)
            refuse();
        resource = HTMLPreviewResource {text->toUtf8(), u"text/css; charset=utf-8"_qs};
        // Only growth is charged on top: 1,000 bytes read that become 1,200 in UTF-8 cost 200
        // more, while a shorter result costs nothing extra and refunds nothing.
        const std::int64_t growth = resource.data.size() - raw.size();
        if (growth > m_remainingBytes)
            refuse();
        m_remainingBytes -= std::max<std::int64_t>(growth, 0);
    } else {
        resource = HTMLPreviewResource::picture(raw, m_remainingPixels, m_remainingBytes);
    }
    // A resource written to while it was read is refused, and so is one read while the page
    // changed. Both checks come before serve() caches the result.
    const auto second = FileStatus::of(file.get());
    if (!second || Stamp::from(*second) != Stamp::from(*first))
        FileStatus::throwError(ESTALE);
    unchanged();
    return resource;
}

} // namespace vf
