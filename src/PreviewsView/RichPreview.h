#pragma once

#include "Model/ContentType.h"
#include "Platform/URL.h"

#include <functional>

class QWidget;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewTextSettings;
class PreviewView;

// Builds the rich preview of a file; the view loads its file by itself. Main thread only.
namespace RichPreview {

// True when the name and type give a preview kind.
bool canPreview(const URL& url, ContentType contentType);

// The preview of the kind the file's name and type give, or none (the caller shows the
// fallback card). `fallback` is called when the preview later finds the file unsupported or not
// text. The media reader is the program's one shared reader.
PreviewView* makeView(const URL& url, ContentType contentType, PreviewTextSettings& preferences, Clipboard* clipboard,
                      MediaAnalysisReader& media, std::function<void()> fallback, QWidget* parent = nullptr);

} // namespace RichPreview

} // namespace vf
