#include "PreviewsView/RichPreview.h"

#include "Previews/PreviewFormat.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/MediaPreviewView.h"
#include "PreviewsView/StandInPreviewView.h"

namespace vf::RichPreview {

bool canPreview(const URL& url, ContentType contentType)
{
    return PreviewFormat::make(url, contentType).has_value();
}

PreviewView* makeView(const URL& url, ContentType contentType, PreviewTextSettings& preferences, Clipboard* clipboard,
                      MediaAnalysisReader& media, std::function<void()> fallback, QWidget* parent)
{
    (void)clipboard;
    const auto format = PreviewFormat::make(url, contentType);
    if (!format)
        return nullptr;
    PreviewView* view = nullptr;
    if (format->kind == PreviewFormat::Kind::code && format->language)
        view = new CodePreviewView(url, CodeMode::source(*format->language), preferences, parent);
    else if (format->kind == PreviewFormat::Kind::json)
        view = new CodePreviewView(url, CodeMode::json(), preferences, parent);
    else if (format->kind == PreviewFormat::Kind::archive && format->archive)
        view = new ArchivePreviewView(url, *format->archive, parent);
    else if (format->kind == PreviewFormat::Kind::video)
        view = new MediaPreviewView(url, contentType, MediaPreviewView::Kind::video, media, parent);
    else if (format->kind == PreviewFormat::Kind::audio)
        view = new MediaPreviewView(url, contentType, MediaPreviewView::Kind::audio, media, parent);
    else
        // The other kinds' own views come later; until then each finds the file unsupported, so
        // the fallback takes over.
        view = new StandInPreviewView(url, *format, parent);
    view->fallback = std::move(fallback);
    return view;
}

} // namespace vf::RichPreview
