#pragma once

#include "Platform/Cancel.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace vf {

// Stand-in for the host of web-rendered pages, until web previews exist: it runs a page's loader
// on its own thread and keeps the document it made instead of rendering it, and shows a problem
// in a label. Main thread only.
class PreviewWebPage final : public QWidget {
    Q_OBJECT
public:
    struct Document {
        QUrl url;
        QByteArray content;
    };
    using Loader = std::function<Document(CancelToken)>;
    using Failed = std::function<void(std::exception_ptr)>;

    explicit PreviewWebPage(QWidget* parent = nullptr);
    ~PreviewWebPage() override;

    // Clears what was shown and shows the loader's document; `failed` hears of a loader's error.
    void show(Loader loader, Failed failed);
    using QWidget::show;
    // Forgets the page, its loading and its failure callback.
    void clear();
    void showProblem(const QString& text);

    const std::optional<Document>& document() const noexcept { return m_document; }
    bool isLoading() const noexcept { return m_loading; }
    QLabel* problem() const noexcept { return m_problem; }

private:
    static QCoro::Task<void> run(QPointer<PreviewWebPage> page, qint64 revision, CancelToken token, Loader loader);

    QLabel* m_problem;
    std::optional<Document> m_document;
    Failed m_failed;
    CancelSource m_cancel;
    qint64 m_revision = 0;
    bool m_loading = false;
};

} // namespace vf
