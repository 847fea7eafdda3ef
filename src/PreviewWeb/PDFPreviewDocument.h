#pragma once

#include "Files/FileReadSource.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "PreviewWeb/WebPreviewContent.h"
#include "Support/FileRead.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>

namespace vf {

// A PDF file shown by the web engine's own viewer: the page's document is the PDF itself, streamed
// from the file pinned at opening one chunk at a time and never held whole. Holds no open file:
// every stream opens the file afresh and proves it unchanged after the last chunk.
class PDFPreviewDocument {
    struct Made {};

public:
    // The largest file previewed (512 MiB).
    static constexpr std::int64_t byteLimit = 536'870'912;
    // The largest chunk read and sent at a time (1 MiB).
    static constexpr std::int64_t chunkSize = 1'048'576;
    // How many requests the engine may make for one document: the viewer asks for it once.
    static constexpr int requestLimit = 2;

    // What the page host is handed: the address, the streamed content and the session's
    // allowances of one showing.
    struct Page {
        QUrl url;
        WebPreviewContent content;
        int requests = requestLimit;
        std::int64_t bytes = 0;
    };

    // Chooses, stamps and tests the file; blocking, for a preview's load work. Throws PreviewError
    // (empty, too large, not a PDF, or one the PDF engine cannot load), the PosixError of choosing or of a file changed meanwhile,
    // or Cancelled.
    static std::shared_ptr<PDFPreviewDocument> open(const URL& url, const CancelToken& token = {});

    // `name`: the file's last path component, as bytes.
    PDFPreviewDocument(Made, std::shared_ptr<const FileReadSource> source, const std::string& name);

    // "vellfiles-html://<uuid>/<the file's name, percent-encoded>": a fresh origin per document.
    const QUrl& url() const noexcept { return m_url; }
    const std::shared_ptr<const FileReadSource>& source() const noexcept { return m_source; }

    // Whether the PDF engine the viewer runs loads the stamped file; blocking. A document that asks
    // for a password counts as loading: the viewer asks for it. Throws the PosixError of a file
    // changed meanwhile.
    bool engineLoads() const;

    // Allows twice the stamped size, so a second read of the document still fits.
    Page page() const;

    // Answers one request: the PDF for the document's own address, EACCES for any other.
    static QCoro::Task<WebPreviewStream> stream(std::shared_ptr<const FileReadSource> source, QUrl document, QUrl url,
                                                CancelToken token);
    // Sends exactly the stamped size through `send`, one chunk after the other, each read only
    // once `send` has taken the one before; then verifies the file. Throws EIO for a file cut
    // short, ESTALE for one changed meanwhile, Cancelled once `send` answers false or the token
    // is cancelled. `read` stands in for the descriptor's own read.
    static QCoro::Task<void> deliver(std::shared_ptr<const FileReadSource> source, WebPreviewStream::Send send,
                                     CancelToken token, FileRead::ReadFunction read = {});

private:
    static QCoro::Task<std::int64_t> sendAll(std::shared_ptr<const FileReadSource> source, int descriptor,
                                             WebPreviewStream::Send send, CancelToken token,
                                             FileRead::ReadFunction read);

    std::shared_ptr<const FileReadSource> m_source;
    QUrl m_url;
};

} // namespace vf
