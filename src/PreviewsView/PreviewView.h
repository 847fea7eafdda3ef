#pragma once

#include "Platform/Cancel.h"
#include "Platform/Spawn.h"
#include "Previews/PreviewDocumentSearch.h"
#include "Support/OwnThread.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace vf {

class PreviewFooter;
class PreviewMessageView;
class PreviewSpinner;

// The frame of every rich preview: a content area over a footer line, one loader that reads the
// preview's document on its own thread and applies it while it is still wanted, a spinner for
// loads that take a while, and a centred message in place of the content when a load fails.
// Main thread only.
class PreviewView : public QWidget {
    Q_OBJECT
public:
    // Loads that end sooner never show a spinner.
    static constexpr std::chrono::milliseconds spinnerDelay{250};

    struct Described {
        QString symbol;
        QString text;
        friend bool operator==(const Described&, const Described&) = default;
    };

    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    // Called instead of "No Preview Available" when a load finds the file unsupported or not
    // text; set by the maker of the view.
    std::function<void()> fallback;

    bool isLoading() const noexcept { return m_isLoading; }
    QWidget* contentView() const noexcept { return m_contentView; }
    PreviewFooter* footer() const noexcept { return m_footer; }
    // The view itself when its class offers find, else none.
    virtual PreviewDocumentSearch* documentSearch();

    // Reads the document with `work` on its own thread (the work gets a token that is cancelled
    // once the load is superseded, cancelled or the view is gone) and hands it to `apply` while
    // this load is still the current one. A failure goes to `failed` when given (for a further
    // page: the content stays), else to the fallback or a message.
    template<class Doc>
    void load(std::function<Doc(CancelToken)> work, std::function<void(QString)> failed,
              std::function<void(Doc)> apply);
    // The same for work that is itself asynchronous and puts its blocking parts on threads of
    // its own (a read that waits its turn in a shared allowance first).
    template<class Doc>
    void load(std::function<QCoro::Task<Doc>(CancelToken)> work, std::function<void(QString)> failed,
              std::function<void(Doc)> apply);
    // Abandons the current load; the content and any message stay.
    void cancelLoad();
    // Called by the host before it discards the preview.
    virtual void stop();
    // Replaces the visible content with a symbol above a sentence.
    virtual void showMessage(const QString& symbol, const QString& text);
    // Opens the find row with its field focused, and closes it; nothing for a view without one.
    virtual void showFindBar() {}
    virtual void hideFindBar() {}

    // What is shown now, for hosts and tests.
    PreviewMessageView* messageView() const noexcept { return m_message; }
    PreviewSpinner* spinner() const noexcept { return m_spinner; }
    // A spinner is still to come for the current load.
    bool spinnerPending() const noexcept { return m_spinnerTimer.isActive(); }

    // The symbol and sentence for a failed read; an error wrapping another is described by the
    // one it wraps.
    static Described describe(std::exception_ptr error);

protected:
    virtual void showSpinner();
    virtual void hideSpinner();
    void resizeEvent(QResizeEvent* event) override;
    // The field of the view's find row; none without one. For a view with one, Find pressed in any
    // widget the view watches opens the row, and Escape in the field closes it.
    virtual const QObject* findBarField() const { return nullptr; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Failed = std::function<void(QString)>;

    template<class Doc>
    static QCoro::Task<void> runLoad(QPointer<PreviewView> view, qint64 revision, CancelToken token,
                                     std::function<Doc(CancelToken)> work, Failed failed,
                                     std::function<void(Doc)> apply);

    template<class Doc>
    static QCoro::Task<void> runAsyncLoad(QPointer<PreviewView> view, qint64 revision, CancelToken token,
                                          std::function<QCoro::Task<Doc>(CancelToken)> work, Failed failed,
                                          std::function<void(Doc)> apply);

    // The non-generic halves of a load.
    std::pair<qint64, CancelToken> beginLoad();
    void supersedePrevious(CancelSource previous);
    // True when the load is still current; then the view is idle again.
    bool endLoad(qint64 revision, const CancelToken& token);
    void handleFailure(std::exception_ptr error, const Failed& failed);
    void layoutParts();

    QWidget* m_contentView;
    PreviewFooter* m_footer;
    PreviewSpinner* m_spinner = nullptr;
    PreviewMessageView* m_message = nullptr;
    QTimer m_spinnerTimer;
    CancelSource m_loadCancel;
    qint64 m_revision = 0;
    bool m_isLoading = false;
};

template<class Doc>
void PreviewView::load(std::function<Doc(CancelToken)> work, Failed failed, std::function<void(Doc)> apply)
{
    CancelSource previous = m_loadCancel;
    auto [revision, token] = beginLoad();
    spawn(runLoad<Doc>(QPointer<PreviewView>(this), revision, token, std::move(work), std::move(failed),
                       std::move(apply)),
          "PreviewView.load");
    supersedePrevious(std::move(previous));
}

template<class Doc>
void PreviewView::load(std::function<QCoro::Task<Doc>(CancelToken)> work, Failed failed, std::function<void(Doc)> apply)
{
    CancelSource previous = m_loadCancel;
    auto [revision, token] = beginLoad();
    spawn(runAsyncLoad<Doc>(QPointer<PreviewView>(this), revision, token, std::move(work), std::move(failed),
                            std::move(apply)),
          "PreviewView.load");
    supersedePrevious(std::move(previous));
}

template<class Doc>
QCoro::Task<void> PreviewView::runAsyncLoad(QPointer<PreviewView> view, qint64 revision, CancelToken token,
                                            std::function<QCoro::Task<Doc>(CancelToken)> work, Failed failed,
                                            std::function<void(Doc)> apply)
{
    std::optional<Doc> document;
    std::exception_ptr error;
    try {
        Doc done = co_await work(token);
        document.emplace(std::move(done));
    } catch (...) {
        error = std::current_exception();
    }
    if (!view || !view->endLoad(revision, token))
        co_return;
    if (document)
        apply(std::move(*document));
    else
        view->handleFailure(error, failed);
}

template<class Doc>
QCoro::Task<void> PreviewView::runLoad(QPointer<PreviewView> view, qint64 revision, CancelToken token,
                                       std::function<Doc(CancelToken)> work, Failed failed,
                                       std::function<void(Doc)> apply)
{
    using Outcome = std::variant<Doc, std::exception_ptr>;
    auto read = [work = std::move(work), token]() -> Outcome {
        try {
            return Outcome(std::in_place_index<0>, work(token));
        } catch (...) {
            return Outcome(std::in_place_index<1>, std::current_exception());
        }
    };
    auto outcome = co_await OwnThread::runUnlessCancelled(token, std::move(read));
    if (!outcome || !view || !view->endLoad(revision, token))
        co_return;
    if (outcome->index() == 0)
        apply(std::move(std::get<0>(*outcome)));
    else
        view->handleFailure(std::get<1>(*outcome), failed);
}

} // namespace vf
