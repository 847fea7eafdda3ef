#pragma once

#include "Browser/BrowserListing.h"
#include "Browser/PaneTask.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vf {

// Type-to-filter over a listing: small listings are filtered at once, listings of more than
// 2000 top-level nodes in a cancellable background task whose result is held back while the
// pane cannot publish (an inline rename is being edited). Main thread only.
class BrowserFiltering : public QObject {
public:
    // Called after new rows were published: the text and whether to keep the selection.
    using Show = std::function<void(const QString& text, bool preservingSelection)>;
    using CanPublish = std::function<bool()>;

    BrowserFiltering(BrowserListing& listing, Show show, CanPublish canPublish);
    // A running match is cancelled.
    ~BrowserFiltering() override;

    // Filters the listing by the text.
    void match(const QString& text, bool preservingSelection);
    // Stops a running match and forgets the deferred text.
    void cancel();
    // Completes a running match at once, synchronously.
    void finish();

    const std::optional<QString>& deferredText() const noexcept { return m_deferredText; }
    // The text of the running match, if one runs.
    std::optional<QString> matchingText() const;
    // The text the pane treats as the current filter: the running match's, else the deferred
    // one, else the listing's.
    QString currentText() const;

private:
    struct Matching {
        QString text;
        std::shared_ptr<PaneTask> task;
        bool preservingSelection = false;   // of the latest call for this text
    };

    static QCoro::Task<void> matchAway(QPointer<BrowserFiltering> self, QString text, std::shared_ptr<PaneTask> task);

    BrowserListing& m_listing;
    Show m_show;
    CanPublish m_canPublish;
    std::optional<QString> m_deferredText;
    std::optional<Matching> m_matching;
};

} // namespace vf
