#pragma once

#include "Platform/Cancel.h"
#include "Platform/OneShot.h"
#include "Platform/Sleep.h"
#include "PreviewWebView/PreviewWebPage.h"

#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vf::test {

// A document URL of its own, as the document servers make them.
inline QUrl documentURL(const QString& name = QStringLiteral("page.html"))
{
    return QUrl(QStringLiteral("vellfiles-html://%1/%2")
                    .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), name));
}

// Serves one page and notes every URL asked for.
struct ServedPage {
    QByteArray html;
    std::shared_ptr<std::vector<QUrl>> asked = std::make_shared<std::vector<QUrl>>();

    static QCoro::Task<HTMLPreviewResource> serve(QByteArray html, std::shared_ptr<std::vector<QUrl>> asked, QUrl url)
    {
        asked->push_back(url);
        co_return HTMLPreviewResource{html, QStringLiteral("text/html; charset=utf-8")};
    }
    static QCoro::Task<PreviewWebPage::Document> document(QUrl url, QByteArray html,
                                                          std::shared_ptr<std::vector<QUrl>> asked)
    {
        co_return PreviewWebPage::Document(url, WebPreviewContent::Read([html, asked](QUrl asking, CancelToken) {
            return serve(html, asked, std::move(asking));
        }));
    }
    // The document function of this page at `url`.
    PreviewWebPage::DocumentFunction at(QUrl url) const
    {
        return [url, html = html, asked = asked](CancelToken) { return document(url, html, asked); };
    }
};

// Completes only when the token is cancelled: a time limit that never ends.
inline QCoro::Task<void> untilCancelled(CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(true); });
    auto answered = OneShot<bool>::wait(shot);
    co_await answered;
}

} // namespace vf::test

namespace vf::test {

// Completes after `duration`, or early once the token is cancelled.
inline QCoro::Task<void> after(std::chrono::milliseconds duration, CancelToken token)
{
    QCoro::Task<void> sleeping = sleepFor(duration, std::move(token));
    co_await sleeping;
}

inline PreviewWebPage::TimeLimit limitOf(std::chrono::milliseconds duration)
{
    return [duration](CancelToken token) { return after(duration, std::move(token)); };
}

// A time limit that ends when the test ends it (or the page cancels it), so a test of what
// happens after a commit does not race the engine against a short limit on a busy machine.
class ManualLimit {
public:
    PreviewWebPage::TimeLimit limit() const
    {
        return [shot = m_shot](CancelToken token) { return wait(shot, std::move(token)); };
    }
    void end() const { m_shot->answer(true); }

private:
    static QCoro::Task<void> wait(std::shared_ptr<OneShot<bool>> shot, CancelToken token)
    {
        CancelToken::Registration registration = token.onCancel([shot] { shot->answer(false); });
        auto answered = OneShot<bool>::wait(shot);
        co_await answered;
    }

    std::shared_ptr<OneShot<bool>> m_shot = std::make_shared<OneShot<bool>>();
};

inline PreviewWebPage::TimeLimit endlessLimit()
{
    return [](CancelToken token) { return untilCancelled(std::move(token)); };
}

} // namespace vf::test
