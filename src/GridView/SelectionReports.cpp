/*
 * Merges many requests into one queued check, which calls the reporter only if the state differs
 * from the last one reported.
 */
#include "GridView/SelectionReports.h"

#include <QPointer>
#include <QTimer>

namespace vf {

SelectionReports::SelectionReports(std::function<State()> source, std::function<void()> reporter, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_reporter(std::move(reporter))
{
}

void SelectionReports::soon()
{
    if (m_pending)
        return;
    m_pending = true;
    QPointer<SelectionReports> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_pending)
            self->now();
    });
}

void SelectionReports::now()
{
    // Cleared first, so a check already queued by soon does nothing after a direct call.
    m_pending = false;
    State state = m_source();
    if (m_last && *m_last == state)
        return;
    m_last = std::move(state);
    m_reporter();
}

} // namespace vf
