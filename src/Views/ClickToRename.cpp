/*
 * Tests whether a press qualifies for a rename and runs the delayed callback; the owned timer is
 * the only state.
 */
#include "Views/ClickToRename.h"

namespace vf {

std::optional<int> ClickToRename::nameRow(const Press& press)
{
    const Qt::KeyboardModifiers blocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (press.clickCount != 1 || !press.windowActive || !press.viewHasFocus || (press.modifiers & blocking) != 0)
        return std::nullopt;
    if (!press.row || press.column != press.nameColumn)
        return std::nullopt;
    if (press.selectedRows.size() != 1 || press.selectedRows.front() != *press.row)
        return std::nullopt;
    // Both ends count: with a width of 40, positions 0 and 40 pass and 41 does not.
    if (!press.xInName || *press.xInName < 0 || *press.xInName > press.nameWidth)
        return std::nullopt;
    return press.row;
}

void ClickToRename::arm(int intervalMs, std::function<void()> fire)
{
    // Replacing the timer destroys one still pending, so its callback does not run.
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    QObject::connect(timer.get(), &QTimer::timeout, [this, fire = std::move(fire)] {
        // The closure lives in the timer: keep it before the timer goes.
        const auto callback = fire;
        // The timer is still emitting its signal, so its deletion is deferred. Releasing it first
        // lets the callback arm again.
        timer.release()->deleteLater();
        callback();
    });
    timer->start();
}

} // namespace vf
