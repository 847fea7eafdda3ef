#pragma once

#include "Files/ChosenFile.h"
#include "Files/FileIdentity.h"
#include "Files/FileReadStamp.h"
#include "Platform/Cancel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "PreviewWeb/WebPreviewContent.h"
#include "Support/TextFile.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>

struct statx;

namespace vf {

class SerialQueue;

// One local HTML page served to the locked-down web view, with the style sheets and pictures of
// its folder. Everything is read through the file pinned when the preview opened, relative to
// its folder and never through a link; every byte and pixel served counts against fixed
// allowances, and the page is refused once the file on disk is no longer the one opened.
// Requests run one at a time, whole, on the document's own queue. Also the pieces every
// private-scheme document shares: the scheme, the page head and the request-path rule.
class HTMLPreviewDocument : public std::enable_shared_from_this<HTMLPreviewDocument> {
    struct Made {};

public:
    static constexpr char scheme[] = "vellfiles-html";
    // The Content-Security-Policy of every served page (256 characters).
    static constexpr char policy[] =
        "default-src 'none'; script-src 'none'; connect-src 'none'; frame-src 'none'; object-src 'none'; "
        "form-action 'none'; base-uri 'none'; media-src 'none'; font-src 'none'; worker-src 'none'; "
        "manifest-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self'";
    // Bytes one document may spend on its resources.
    static constexpr std::int64_t assetLimit = 8'388'608;
    // Distinct resources one document may try to read.
    static constexpr int requestLimit = 32;
    // Pixels one document may spend on its pictures.
    static constexpr std::int64_t pixelLimit = 16'000'000;
    static constexpr std::int64_t styleSheetLimit = 262'144;
    static constexpr std::int64_t pictureFileLimit = 4'194'304;
    // Pictures are served with their longer side at most this long.
    static constexpr int pictureSide = 2'048;

    // What every served page begins with (403 characters); it carries the policy, since the
    // engine cannot be handed response headers.
    static const QByteArray& head();

    // Reads and prepares the page; blocking, for a preview's load work. `chosen` is the file the
    // caller pinned for this URL; without it the URL is pinned here. Throws
    // PreviewError::unsupported, PosixError (ESTALE, EACCES, those of pinning) or Cancelled.
    static std::shared_ptr<HTMLPreviewDocument> open(const URL& url, std::shared_ptr<ChosenFile> chosen,
                                                     const CancelToken& token = {});
    // The file's text for the Source mode, cut before its last line when longer than the text
    // limit; blocking. Throws PosixError (ESTALE, EACCES), PreviewError::unsupported or Cancelled.
    static TextFile source(const ChosenFile& chosen, const CancelToken& token = {});
    // The decoded path pieces of a private-scheme request with the origin's scheme and host;
    // throws PreviewError::unsupported for anything else. Touches no file.
    static QStringList components(const QUrl& url, const QUrl& origin);

    HTMLPreviewDocument(Made, URL sourceURL, std::shared_ptr<ChosenFile> chosen);
    ~HTMLPreviewDocument();
    HTMLPreviewDocument(const HTMLPreviewDocument&) = delete;
    HTMLPreviewDocument& operator=(const HTMLPreviewDocument&) = delete;

    // "vellfiles-html://<uuid>/<name>": a fresh origin per document. A name that is not UTF-8
    // appears repaired, and requests are matched against that repaired form.
    const QUrl& url() const noexcept { return m_url; }
    const URL& sourceURL() const noexcept { return m_sourceURL; }

    // Answers one request of the web view: the prepared page for its own address, else a style
    // sheet or picture of the page's folder. Resumes on the caller's thread.
    QCoro::Task<HTMLPreviewResource> read(QUrl url, CancelToken token = {});
    // Throws ESTALE when the file no longer matches the state it was read in.
    QCoro::Task<void> verify(CancelToken token = {});
    // The page's reader for the web page host; it keeps the document alive.
    WebPreviewContent content();

private:
    using Stamp = FileReadStamp;

    void openPage(const CancelToken& token);
    // The blocking halves of read() and verify(), run on the queue.
    HTMLPreviewResource serve(const QUrl& url, const CancelToken& token);
    HTMLPreviewResource readResource(const QStringList& parts, const QByteArray& key);
    void unchanged() const;

    static QByteArray bytes(int descriptor, std::int64_t limit);

    QUrl m_url;
    URL m_sourceURL;
    // The page's name as it appears in m_url.
    QString m_pageName;
    std::shared_ptr<ChosenFile> m_chosen;
    FileDescriptor m_folder;
    Stamp m_stamp;
    QByteArray m_document;
    QHash<QByteArray, HTMLPreviewResource> m_cache;
    QSet<QByteArray> m_attempts;
    std::int64_t m_remainingBytes = assetLimit;
    std::int64_t m_remainingPixels = pixelLimit;
    // Last: it finishes its queued work before the state above goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
