/*
 * Serves one PDF to the web view as a stream of chunks. open() creates the file source, tests size
 * and header through it and keeps it in the document. page() hands out a reader that holds that
 * source and the address; a request then passes through stream(), which checks the address,
 * deliver(), which has the source run the reading, and sendAll(), which reads and sends chunk
 * after chunk. The source is shared by all these steps, and its size fixes how many bytes are
 * announced and sent.
 */
#include "PreviewWeb/PDFPreviewDocument.h"

#include "Platform/Error.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QPdfDocument>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

namespace vf {

namespace {

constexpr std::int64_t headerWindow = 1'024;

QString text(const char* english)
{
    return QCoreApplication::translate("PDFPreviewDocument", english);
}

// Carries a worker's result or its exception back to sendAll(), which rethrows the latter.
struct Chunk {
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
};

bool loadsFrom(int descriptor)
{
    QFile file;
    // The descriptor stays the caller's, hence DontCloseHandle. The seek matters because a
    // descriptor may arrive with its position already moved.
    if (!file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)
        || !file.seek(0))
        throw PosixError(EIO);
    // Declared after `file` so that it is destroyed first; it reads from that device and must not
    // outlive it.
    QPdfDocument document;
    document.load(&file);
    // A file that asks for a password counts as loadable, although it is not opened here.
    return document.status() == QPdfDocument::Status::Ready
        || document.error() == QPdfDocument::Error::IncorrectPassword;
}

} // namespace

PDFPreviewDocument::PDFPreviewDocument(Made, std::shared_ptr<const FileReadSource> source, const std::string& name)
    : m_source(std::move(source))
{
    m_url.setScheme(QString::fromLatin1(HTMLPreviewDocument::scheme));
    m_url.setHost(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The viewer names an untitled document after the address's last segment: the file's name.
    const QByteArray encoded = QByteArray::fromStdString(name).toPercentEncoding();
    // The name is already percent-encoded, and TolerantMode keeps it so: `50%.pdf` becomes
    // `50%25.pdf`, while the default mode would encode the percent sign again. An empty name falls
    // back to `document.pdf`.
    m_url.setPath(QLatin1Char('/') + QString::fromLatin1(encoded.isEmpty() ? QByteArrayLiteral("document.pdf") : encoded),
                  QUrl::TolerantMode);
}

std::shared_ptr<PDFPreviewDocument> PDFPreviewDocument::open(const URL& url, const CancelToken& token)
{
    token.throwIfCancelled();
    auto source = std::make_shared<const FileReadSource>(url, true);
    token.throwIfCancelled();
    // Both size limits are tested before the file is opened for its header, so an empty or
    // oversized file costs no read.
    if (source->size() < 1)
        throw PreviewError::empty();
    if (source->size() > byteLimit)
        throw PreviewError::message(text("This file is too large to preview."));
    // Linux has no alias files, so only the header is tested.
    const FileDescriptor handle = source->open();
    const std::optional<QByteArray> start = FileRead::chunk(handle.get(), headerWindow);
    // The marker may start anywhere in the window but must lie wholly inside it: with 1,024 bytes
    // read, offset 1,019 is the last that counts.
    if (!start || !start->contains("%PDF-"))
        throw PreviewError::message(text("No Preview Available"));
    // Comes after the read, so that a change made while the header was being tested is covered
    // too.
    source->verify(handle);
    token.throwIfCancelled();
    return std::make_shared<PDFPreviewDocument>(Made {}, std::move(source), url.lastPathComponent());
}

bool PDFPreviewDocument::engineLoads() const
{
    const FileDescriptor handle = m_source->open();
    const bool loads = loadsFrom(handle.get());
    // Runs whichever way the load went, so neither answer is returned before the file has been
    // checked.
    m_source->verify(handle);
    return loads;
}

PDFPreviewDocument::Page PDFPreviewDocument::page() const
{
    // Captures the source and the address but not `this`, so the reader can outlive the document.
    auto reading = [source = m_source, document = m_url](QUrl url, CancelToken token) {
        return stream(source, document, std::move(url), std::move(token));
    };
    // The byte allowance is twice the file, room for sending it whole two times: 3,000,000 bytes
    // allow 6,000,000.
    return Page {m_url, WebPreviewContent::streamed(std::move(reading)), requestLimit, 2 * m_source->size()};
}

QCoro::Task<WebPreviewStream> PDFPreviewDocument::stream(std::shared_ptr<const FileReadSource> source, QUrl document,
                                                         QUrl url, CancelToken)
{
    if (url != document)
        throw PosixError(EACCES);
    WebPreviewStream stream;
    stream.mime = QStringLiteral("application/pdf");
    // A promise sendAll() has to keep: it sends exactly this many bytes or throws.
    stream.byteCount = source->size();
    stream.produce = [source](WebPreviewStream::Send send, CancelToken token) {
        return deliver(source, std::move(send), std::move(token));
    };
    co_return stream;
}

QCoro::Task<void> PDFPreviewDocument::deliver(std::shared_ptr<const FileReadSource> source,
                                              WebPreviewStream::Send send, CancelToken token,
                                              FileRead::ReadFunction read)
{
    // The descriptor is lent by source->read(); sendAll() neither opens nor closes it.
    auto body = [source, send = std::move(send), token, read = std::move(read)](int descriptor) {
        return sendAll(source, descriptor, send, token, read);
    };
    // Named, not awaited as a temporary: g++ 12 destroys the temporaries of a co_await twice.
    QCoro::Task<std::int64_t> reading = source->read(std::move(body), token);
    co_await reading;
}

QCoro::Task<std::int64_t> PDFPreviewDocument::sendAll(std::shared_ptr<const FileReadSource> source, int descriptor,
                                                      WebPreviewStream::Send send, CancelToken token,
                                                      FileRead::ReadFunction read)
{
    std::int64_t remaining = source->size();
    while (remaining >= 1) {
        token.throwIfCancelled();
        // The last request shrinks to what is left. A short chunk is no error: if 100 bytes are
        // asked for and 60 come, the other 40 are still counted in `remaining`.
        const std::int64_t count = std::min(remaining, chunkSize);
        auto readChunk = [descriptor, count, read] {
            try {
                return Chunk {FileRead::chunk(descriptor, count, read), nullptr};
            } catch (...) {
                return Chunk {std::nullopt, std::current_exception()};
            }
        };
        // Each read is awaited before the next begins; no offset is passed, so the order of the
        // reads is the order of the bytes.
        QCoro::Task<Chunk> reading = OwnThread::run(std::move(readChunk));
        Chunk chunk = co_await reading;
        if (chunk.error)
            std::rethrow_exception(chunk.error);
        // Every count is bounded by what remains of the stamped size, so a file that grew sends
        // only its stamped bytes and then fails the verification.
        if (!chunk.bytes || chunk.bytes->isEmpty() || chunk.bytes->size() > count)
            throw PosixError(EIO);
        // Asked again because a cancel may have come during the read, and the chunk should then
        // not be sent.
        token.throwIfCancelled();
        // Taken before the move below, after which the array's size can no longer be relied on.
        const std::int64_t length = chunk.bytes->size();
        QCoro::Task<bool> sending = send(std::move(*chunk.bytes));
        // False means the receiver wants no more; this ends as a cancellation, so a partial send
        // is not reported as complete.
        if (!co_await sending)
            throw Cancelled();
        remaining -= length;
    }
    // Reached only once `remaining` is down to zero, so this equals the number of bytes sent.
    co_return source->size();
}

} // namespace vf
