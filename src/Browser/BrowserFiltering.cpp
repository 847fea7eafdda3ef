#include "Browser/BrowserFiltering.h"

#include "Platform/ResumeContext.h"

namespace vf {

BrowserFiltering::BrowserFiltering(BrowserListing& listing, Show show, CanPublish canPublish)
    : m_listing(listing)
    , m_show(std::move(show))
    , m_canPublish(std::move(canPublish))
{
}

BrowserFiltering::~BrowserFiltering()
{
    if (m_matching)
        m_matching->task->cancel();
}

std::optional<QString> BrowserFiltering::matchingText() const
{
    if (m_matching)
        return m_matching->text;
    return std::nullopt;
}

QString BrowserFiltering::currentText() const
{
    if (m_matching)
        return m_matching->text;
    if (m_deferredText)
        return *m_deferredText;
    return m_listing.filter();
}

void BrowserFiltering::match(const QString& text, bool preservingSelection)
{
    assertMainThread();
    const bool away = !text.isEmpty() && m_listing.nodes().size() > BrowserListing::kSynchronousFilterLimit;
    // The same text asked again while it is matched (the listing changed under it, as at every
    // batch of a big folder): the running match sees the change when it ends and starts over
    // then. Starting over at every batch copied the whole listing each time and never ended.
    if (away && m_matching && m_matching->text == text) {
        m_matching->preservingSelection = preservingSelection;
        return;
    }
    cancel();
    if (away) {
        auto task = PaneTask::make();
        m_matching = Matching {text, task, preservingSelection};
        PaneTask::start(task, matchAway(QPointer<BrowserFiltering>(this), text, task), "BrowserFiltering.match");
        return;
    }
    m_listing.setFilter(text);
    m_listing.applyFilter();
    if (m_show)
        m_show(text, preservingSelection);
}

void BrowserFiltering::cancel()
{
    if (m_matching)
        m_matching->task->cancel();
    m_matching.reset();
    m_deferredText.reset();
}

void BrowserFiltering::finish()
{
    if (!m_matching)
        return;
    const QString text = m_matching->text;
    cancel();
    m_listing.setFilter(text);
    m_listing.applyFilter();
    if (m_show)
        m_show(text, false);
}

QCoro::Task<void> BrowserFiltering::matchAway(QPointer<BrowserFiltering> self, QString text,
                                              std::shared_ptr<PaneTask> task)
{
    co_await PaneTask::nextTurn();
    if (task->isCancelled() || !self)
        co_return;
    auto ranking = self->m_listing.matches(text, task->token());
    std::optional<BrowserListing::Matches> result = co_await std::move(ranking);
    if (!result || task->isCancelled() || !self)
        co_return;
    const bool preservingSelection = self->m_matching && self->m_matching->preservingSelection;
    self->m_matching.reset();
    if (self->m_canPublish && !self->m_canPublish()) {
        self->m_deferredText = text;
        co_return;
    }
    if (result->generation == self->m_listing.generation()) {
        self->m_listing.setFilter(result->text);
        self->m_listing.show(result->rows);
        if (self->m_show)
            self->m_show(text, preservingSelection);
        co_return;
    }
    // The listing changed while matching: start over against the new nodes.
    self->match(text, preservingSelection);
}

} // namespace vf
