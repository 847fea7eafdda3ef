#pragma once

namespace vf {

class NotificationCenter;

// What the text previews need of the settings: line wrapping, and the center on which a change
// of it is announced ("VellFilesPreviewWrappingChanged", with the settings object as sender).
class PreviewTextSettings {
public:
    virtual ~PreviewTextSettings() = default;
    virtual bool previewWrapLines() const = 0;
    virtual void setPreviewWrapLines(bool wrap) = 0;
    virtual NotificationCenter& notifications() const = 0;
};

} // namespace vf
