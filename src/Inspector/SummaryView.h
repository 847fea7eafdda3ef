#pragma once

#include "Index/Summarizer.h"
#include "Inspector/ShimmerView.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vf {

class CardView;
class PreviewSpinner;

// The inspector card that offers a short summary of the one selected document, made only when
// asked ("Summarize"); a summary finished earlier in this run of the program for the same version
// of the file shows at once. Main thread.
class SummaryView final : public QWidget {
    Q_OBJECT
public:
    // Where summaries come from; by default the program's summarizer, which prefers the model.
    struct Summarizing {
        std::function<bool(const URL&)> canSummarize;
        std::function<Summarizer::Stream(const URL&)> summarize;
        static Summarizing system();
    };

    struct State {
        enum class Kind { idle, working, done, failed, unsupported };
        Kind kind = Kind::idle;
        // The partial summary while working, the finished one when done.
        std::optional<DocumentSummary> summary;
        QString message;
        bool canRetry = false;

        static State of(Kind kind, std::optional<DocumentSummary> summary = std::nullopt)
        {
            State made;
            made.kind = kind;
            made.summary = std::move(summary);
            return made;
        }
        static State failed(QString message, bool canRetry)
        {
            State made = of(Kind::failed);
            made.message = std::move(message);
            made.canRetry = canRetry;
            return made;
        }
    };

    // One version of one file: its path, modification time, size and inode (two saves within
    // one clock tick keep the time, so the size and inode tell them apart too).
    struct CacheKey {
        std::string path;
        std::optional<std::int64_t> modifiedNanoseconds;
        std::optional<std::int64_t> size;
        std::optional<std::uint64_t> inode;

        // Read on a thread of its own; a file that cannot be read gives a key of its path only.
        static QCoro::Task<CacheKey> read(URL url);
        static CacheKey readNow(const URL& url);
        friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
    };
    // Every summary finished in this process, by file version; entries are only added or replaced.
    static std::map<CacheKey, DocumentSummary>& cache();

    explicit SummaryView(QWidget* parent = nullptr, Summarizing summarizing = Summarizing::system(),
                         ShimmerView::AnimationsEnabled animationsEnabled = {});
    ~SummaryView() override;

    using QWidget::show;
    const std::optional<URL>& url() const noexcept { return m_url; }
    // A new document cancels what runs and shows the prompt, or its cached summary once found.
    void setUrl(const std::optional<URL>& url);
    const State& state() const noexcept { return m_state; }
    // Whether the summarizer finds text in the file.
    bool canSummarize(const URL& url) const { return m_summarizing.canSummarize(url); }
    // Another summarizer, from the next run on.
    void setSummarizing(Summarizing summarizing) { m_summarizing = std::move(summarizing); }

    // "Summarize", "Summarize Again" and "Try Again": a new run for the current document.
    void summarize();

    // The parts, for the window and tests.
    QLabel* heading() const noexcept { return m_heading; }
    QToolButton* accessory() const noexcept { return m_accessory; }
    PreviewSpinner* spinner() const noexcept { return m_spinner; }
    std::vector<QWidget*> bodyRows() const;
    // The "Summarize" or "Try Again" button when the body has one.
    QPushButton* bodyButton() const;
    // The width a label of the body wraps at.
    static int wrapWidth(const QWidget& label);
    // Whether a run or cache check is under way.
    bool isBusy() const noexcept { return bool(m_stream) || m_checking; }

    static constexpr int captionWrap = 220;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void recolourHeader();
    void render();
    void show(const DocumentSummary& summary, bool streaming);
    void addRow(QWidget* row);
    void setSpacingAfterLast(int spacing);
    QLabel* caption(const QString& text);
    QLabel* messageLabel(const QString& text);
    QLabel* symbol(const QString& name, const QColor& color, int size);
    void cancelTask();
    bool isCurrent(std::uint64_t run, const CancelToken& token) const;
    void applyWidths();
    void setState(State state);

    QCoro::Task<void> checkCache(URL url, std::uint64_t run, CancelToken token);
    QCoro::Task<void> runSummary(URL url, std::uint64_t run, CancelToken token,
                                 std::shared_ptr<Summarizer::Stream> stream);

    Summarizing m_summarizing;
    ShimmerView::AnimationsEnabled m_animationsEnabled;
    std::optional<URL> m_url;
    // No document yet, so nothing to offer: idle here would show the card on its next drawing
    // (another appearance) over a folder or nothing.
    State m_state = State::of(State::Kind::unsupported);
    CardView* m_card;
    QLabel* m_icon;
    QLabel* m_heading;
    QToolButton* m_accessory;
    PreviewSpinner* m_spinner;
    QWidget* m_bodyWidget;
    QVBoxLayout* m_body;
    std::vector<QWidget*> m_rows;
    int m_nextGap = 0;
    // Every url change and every run moves it on: older work then changes nothing.
    std::uint64_t m_run = 0;
    CancelSource m_cancel;
    std::shared_ptr<Summarizer::Stream> m_stream;
    bool m_checking = false;
};

} // namespace vf
