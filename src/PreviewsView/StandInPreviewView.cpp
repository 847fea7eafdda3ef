/*
 * Keeps the URL and format it is given and starts a load whose work only throws the unsupported
 * error.
 */
#include "PreviewsView/StandInPreviewView.h"

#include "Previews/PreviewError.h"


namespace vf {

StandInPreviewView::StandInPreviewView(URL url, PreviewFormat format, QWidget* parent)
    : PreviewView(parent)
    , m_url(std::move(url))
    , m_format(std::move(format))
{
    load<int>([](CancelToken) -> int { throw PreviewError::unsupported(); }, nullptr, [](int) {});
}

} // namespace vf
