/*
 * Turns a file's name and type into a preview view in two steps: PreviewFormat picks the kind,
 * then a maker registered for that kind, or else the built-in choice, constructs the view. A null
 * result means no view was made, and the fallback callback is then dropped without being called.
 */
#include "PreviewsView/RichPreview.h"

#include "Previews/PreviewFormat.h"
#include "PreviewsView/ArchivePreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/MediaPreviewView.h"

namespace vf::RichPreview {

// True does not promise a view: a kind with neither a maker nor a built-in view still gets null
// from makeView.
bool canPreview(const URL& url, ContentType contentType)
{
    return PreviewFormat::make(url, contentType).has_value();
}

namespace {

PreviewView* builtIn(const Request& request)
{
    const PreviewFormat& format = request.format;
    // Code without a known language matches no branch and ends as null, as does an archive without
    // its archive format.
    if (format.kind == PreviewFormat::Kind::code && format.language)
        return new CodePreviewView(request.url, CodeMode::source(*format.language), request.preferences, request.parent);
    if (format.kind == PreviewFormat::Kind::json)
        return new CodePreviewView(request.url, CodeMode::json(), request.preferences, request.parent);
    if (format.kind == PreviewFormat::Kind::archive && format.archive)
        return new ArchivePreviewView(request.url, *format.archive, request.parent);
    if (format.kind == PreviewFormat::Kind::video)
        return new MediaPreviewView(request.url, request.contentType, MediaPreviewView::Kind::video, request.media,
                                    request.parent);
    if (format.kind == PreviewFormat::Kind::audio)
        return new MediaPreviewView(request.url, request.contentType, MediaPreviewView::Kind::audio, request.media,
                                    request.parent);
    // The other kinds' views live above this folder and come from the makers.
    return nullptr;
}

} // namespace

PreviewView* makeView(const URL& url, ContentType contentType, PreviewTextSettings& preferences, Clipboard* clipboard,
                      MediaAnalysisReader& media, std::function<void()> fallback, QWidget* parent,
                      const Makers& makers)
{
    const auto format = PreviewFormat::make(url, contentType);
    if (!format)
        return nullptr;
    // The request refers to the caller's URL and the local format, so a maker must copy whatever
    // its view keeps.
    const Request request {url, contentType, *format, preferences, clipboard, media, parent};
    PreviewView* view = nullptr;
    // An empty function counts as no maker, and a maker that returns null also leaves the choice
    // to builtIn.
    if (const auto maker = makers.find(format->kind); maker != makers.end() && maker->second)
        view = maker->second(request);
    if (!view)
        view = builtIn(request);
    if (!view)
        return nullptr;
    // Attached after construction, so the callback is not there yet while a view's constructor
    // runs.
    view->fallback = std::move(fallback);
    return view;
}

} // namespace vf::RichPreview
