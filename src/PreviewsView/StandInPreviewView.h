#pragma once

#include "Previews/PreviewFormat.h"
#include "PreviewsView/PreviewView.h"

namespace vf {

// Stand-in for the previews of Markdown, tables and web
// documents, until they exist: it finds every file unsupported, so its host shows the fallback
// card instead. It reads nothing.
class StandInPreviewView final : public PreviewView {
    Q_OBJECT
public:
    StandInPreviewView(URL url, PreviewFormat format, QWidget* parent = nullptr);

    const URL& url() const noexcept { return m_url; }
    const PreviewFormat& format() const noexcept { return m_format; }

private:
    URL m_url;
    PreviewFormat m_format;
};

} // namespace vf
