#include "PreviewWeb/HTMLPreviewDocument.h"

#include "Platform/SerialQueue.h"
#include "Previews/PreviewError.h"

#include <sys/stat.h>

namespace vf {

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

HTMLPreviewDocument::~HTMLPreviewDocument() = default;

std::shared_ptr<HTMLPreviewDocument> HTMLPreviewDocument::open(const URL&, std::shared_ptr<ChosenFile>,
                                                               const CancelToken&)
{
    throw PreviewError::unsupported();
}

TextFile HTMLPreviewDocument::source(const ChosenFile&, const CancelToken&)
{
    throw PreviewError::unsupported();
}

QStringList HTMLPreviewDocument::components(const QUrl&, const QUrl&)
{
    throw PreviewError::unsupported();
}

QCoro::Task<HTMLPreviewResource> HTMLPreviewDocument::read(QUrl, CancelToken)
{
    throw PreviewError::unsupported();
    co_return {};
}

QCoro::Task<void> HTMLPreviewDocument::verify(CancelToken)
{
    throw PreviewError::unsupported();
    co_return;
}

WebPreviewContent HTMLPreviewDocument::content()
{
    return WebPreviewContent::buffered([self = shared_from_this()](QUrl url, CancelToken token) {
        return self->read(std::move(url), std::move(token));
    });
}

} // namespace vf
