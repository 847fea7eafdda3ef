#pragma once

#include "Platform/URL.h"
#include "PreviewWeb/ModelDocument.h"
#include "PreviewWebView/WebPreviewView.h"

#include <QList>
#include <QPalette>

#include <array>
#include <optional>

namespace vf {

// The preview of an STL or 3MF model in the program's own 3D viewer: the file is read in the
// background, then shown in the locked-down web view with the view's colours and the viewer's
// texts, and the viewer's colours follow the view's palette. Links in the page open nothing.
// Main thread only.
class ModelPreviewView final : public WebPreviewView {
    Q_OBJECT
public:
    // Background, model, text: sRGB red, green, blue from 0 to 1, or empty.
    using Colors = std::array<QList<double>, 3>;

    explicit ModelPreviewView(URL url, ModelDocument::Format format = ModelDocument::Format::stl,
                              PreviewWebPage::TimeLimit timeLimit = &PreviewWebPage::usualTimeLimit,
                              QWidget* parent = nullptr);
    ~ModelPreviewView() override;

    bool isOpen() const override { return m_document.has_value(); }
    void open() override;
    void showPage() override;

    // A layout pass: hands the viewer the view's colours when they changed since it last had them.
    void layoutPass();
    // The preview surface, the accent and the text colour of a palette; an invalid colour is empty.
    static Colors themeColors(const QPalette& palette);

    const URL& url() const noexcept { return m_url; }
    ModelDocument::Format format() const noexcept { return m_format; }
    // The colours the page was last handed.
    const std::optional<Colors>& colors() const noexcept { return m_colors; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ModelDocument::Settings viewerSettings(const Colors& colors) const;
    static QCoro::Task<PreviewWebPage::Document> made(ModelDocument document, ModelDocument::Settings settings,
                                                      CancelToken token);

    URL m_url;
    ModelDocument::Format m_format;
    std::optional<ModelDocument> m_document;
    std::optional<Colors> m_colors;
};

} // namespace vf
