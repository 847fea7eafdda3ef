#pragma once

#include "PreviewsView/PreviewItemView.h"
#include "PreviewingView/PreviewPanel.h"

#include "PreviewKeyFixture.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <optional>

namespace vf {

// The preview window fixture with what the web previews' tests share.
class AppWebPreview : public AppPreviewKey {
protected:
    // A click where the widget shows in its window, delivered through the window.
    static void click(QWidget* widget)
    {
        QWidget* window = widget->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    }

    // A script's answer in our own world, as text; empty when none came.
    static QString evaluate(QWebEnginePage& page, const QString& script)
    {
        std::optional<QString> answer;
        page.runJavaScript(script, QWebEngineScript::ApplicationWorld,
                           [&](const QVariant& value) { answer = value.toString(); });
        return test::waitUntil([&] { return answer.has_value(); }) ? *answer : QString();
    }

    // The preview window's view when it is a `View`, once Space has opened it.
    template <class View>
    View* richView() const
    {
        PreviewPanel* panel = previewPanel();
        return panel && panel->isVisible() ? dynamic_cast<View*>(panel->itemView()->richView()) : nullptr;
    }

    // Waits until the preview window shows a `View` that is `ready`; null when none came.
    template <class View, class Ready>
    View* shown(Ready ready, std::chrono::milliseconds deadline = 20s) const
    {
        View* view = nullptr;
        return test::waitUntil([&] {
            view = richView<View>();
            return view && ready(*view);
        }, deadline) ? view : nullptr;
    }
};

} // namespace vf
