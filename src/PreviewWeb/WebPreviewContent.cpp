#include "PreviewWeb/WebPreviewContent.h"

#include "Previews/PreviewError.h"

namespace vf {

HTMLPreviewResource HTMLPreviewResource::picture(const QByteArray&, std::int64_t&, std::int64_t&)
{
    throw PreviewError::unsupported();
}

} // namespace vf
