/*
 * Checks which engine features a session's page gets with and without the model viewer, and that
 * the HTML policy stops scripts even where the engine would run them. The fixture builds session,
 * view and page in its constructor but loads only when it is given HTML, so the settings are read
 * without any load. The policy test loads one body with the shared head and once without it, then
 * reads the paragraphs a script would have changed.
 */
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWebView/HTMLWebSession.h"
#include "TestSupport/RunTask.h"

#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vf {
namespace {

// The URL is not passed on, so each request, for whatever path, is answered with the same HTML.
QCoro::Task<HTMLPreviewResource> serve(QByteArray html)
{
    co_return HTMLPreviewResource{std::move(html), QStringLiteral("text/html; charset=utf-8")};
}

// A session's page in a bare view, as the page host makes it.
struct Shown {
    // Only the model viewer switch differs from the default limits, so a difference in the
    // settings comes from it alone.
    explicit Shown(bool modelViewer, QByteArray html = {})
    {
        HTMLWebSession::Limits limits;
        limits.modelViewer = modelViewer;
        const QUrl url(QStringLiteral("%1://%2/model.html")
                           .arg(QLatin1String(HTMLPreviewDocument::scheme), QUuid::createUuid().toString(QUuid::WithoutBraces)));
        auto read = [html](QUrl, CancelToken) { return serve(html); };
        session = std::make_unique<HTMLWebSession>(url, WebPreviewContent::buffered(read), limits, [](const QUrl&) {});
        view = std::make_unique<QWebEngineView>();
        view->setPage(session->makePage(view.get()));
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [this](bool ok) { finished = ok; });
        view->resize(400, 300);
        view->show();
        // Without HTML nothing is loaded, and finished stays empty, so such a fixture must not be
        // waited on.
        if (!html.isEmpty())
            view->page()->load(url);
    }
    // The page uses the session's profile, so the view with its page has to go before the session.
    ~Shown() { view.reset(); }
    bool allows(QWebEngineSettings::WebAttribute attribute) const { return view->page()->settings()->testAttribute(attribute); }
    QString text(const char* id)
    {
        std::optional<QVariant> answer;
        // The element must exist, or the script throws and the text comes back empty. The
        // application world lets this run even where the page's own scripts are forbidden.
        view->page()->runJavaScript(QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)),
                                    QWebEngineScript::ApplicationWorld, [&](const QVariant& value) { answer = value; });
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(QVariant()).toString();
    }

    std::unique_ptr<HTMLWebSession> session;
    std::unique_ptr<QWebEngineView> view;
    std::optional<bool> finished;
};

TEST(ModelPageSession, OnlyTheModelViewersPagesDrawWithWebGLAndScripts)
{
    for (const bool modelViewer : {false, true}) {
        SCOPED_TRACE(modelViewer);
        Shown shown(modelViewer);
        EXPECT_EQ(shown.allows(QWebEngineSettings::WebGLEnabled), modelViewer);
        EXPECT_EQ(shown.allows(QWebEngineSettings::JavascriptEnabled), modelViewer);
        // Opening windows and plugins stay off in both rounds: the model viewer gains scripts and
        // WebGL and nothing more.
        EXPECT_FALSE(shown.allows(QWebEngineSettings::JavascriptCanOpenWindows));
        EXPECT_FALSE(shown.allows(QWebEngineSettings::PluginsEnabled));
    }
}

TEST(ModelPageSession, ThePagesPolicyStillForbidsEveryScriptOfTheModelsPage)
{
    // The two paragraphs watch two routes: p changes if the inline script runs, q if the image's
    // error handler does. The reader answers the image request with HTML, which is no picture, so
    // the handler has cause to fire.
    const QByteArray body = R"(<p id=p>kept</p><p id=q>kept</p><script>document.getElementById('p').textContent = 'ran'</script>)"
                            R"(<img src=missing onerror="document.getElementById('q').textContent = 'ran'">)";
    // Without the shared head the engine would run them: the policy is what stops them.
    const std::pair<QByteArray, QString> cases[] = {{HTMLPreviewDocument::head() + body, QStringLiteral("kept")},
                                                    {"<!doctype html>" + body, QStringLiteral("ran")}};
    for (const auto& [html, expected] : cases) {
        SCOPED_TRACE(expected.toStdString());
        Shown shown(true, html);
        ASSERT_TRUE(test::waitUntil([&] { return shown.finished.has_value(); }));
        // An error handler may run late, so the queue is drained before "kept" is taken as the
        // final text.
        ASSERT_TRUE(test::drainQueued(3));
        EXPECT_EQ(shown.text("p"), expected);
        if (expected == u"kept") {
            EXPECT_EQ(shown.text("q"), expected);
        }
    }
}

} // namespace
} // namespace vf
