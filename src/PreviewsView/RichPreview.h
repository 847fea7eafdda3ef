#pragma once

#include "Model/ContentType.h"
#include "Platform/URL.h"
#include "Previews/PreviewFormat.h"

#include <functional>
#include <map>

class QWidget;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewTextSettings;
class PreviewView;

// Builds the rich preview of a file; the view loads its file by itself. Main thread only.
namespace RichPreview {

// What a maker of one kind's view is handed.
struct Request {
    const URL& url;
    ContentType contentType;
    const PreviewFormat& format;
    PreviewTextSettings& preferences;
    Clipboard* clipboard;
    MediaAnalysisReader& media;
    QWidget* parent;
};
using Maker = std::function<PreviewView*(const Request&)>;
// Views of kinds that live above this folder (the web previews), filled by the program's
// assembly; a kind listed here wins over the views made here.
using Makers = std::map<PreviewFormat::Kind, Maker>;

// True when the name and type give a preview kind.
bool canPreview(const URL& url, ContentType contentType);

// The preview of the kind the file's name and type give, or none (the caller shows the
// fallback card); none also for a kind whose view lives above this folder when `makers` gives
// none for it. `fallback` is called when the preview later finds the file unsupported or not
// text. The media reader is the program's one shared reader.
PreviewView* makeView(const URL& url, ContentType contentType, PreviewTextSettings& preferences, Clipboard* clipboard,
                      MediaAnalysisReader& media, std::function<void()> fallback, QWidget* parent = nullptr,
                      const Makers& makers = {});

} // namespace RichPreview

} // namespace vf
