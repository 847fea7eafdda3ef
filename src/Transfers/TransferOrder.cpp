/*
 * Turns plain numbers into queue moves, gives each move its menu title and works out the priority
 * index a job moves to. It keeps no state of its own.
 */
#include "Transfers/TransferOrder.h"

#include <QCoreApplication>

#include <algorithm>

namespace vf {

std::optional<TransferOrder> transferOrder(int rawValue) noexcept
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    // The range check has to come first: the cast itself accepts any int, and the switches below
    // have no case for others.
    return static_cast<TransferOrder>(rawValue);
}

QString title(TransferOrder order)
{
    switch (order) {
    case TransferOrder::next:
        return QCoreApplication::translate(
            "Transfers", "Run Next", "Transfers: give a waiting job first priority without interrupting active work");
    case TransferOrder::earlier:
        return QCoreApplication::translate("Transfers", "Move Up", "Transfers: move a waiting job earlier in the queue");
    case TransferOrder::later:
        return QCoreApplication::translate("Transfers", "Move Down", "Transfers: move a waiting job later in the queue");
    }
    return {};
}

namespace TransferOrdering {

// With waiting indexes 2, 5 and 7, the job at 5 gets 0 for next, 2 for earlier and 7 for later;
// the job at 7 gets none for later.
std::optional<int> destination(int position, const std::vector<int>& among, TransferOrder order)
{
    const auto found = std::find(among.begin(), among.end(), position);
    if (found == among.end())
        return std::nullopt;
    const auto i = static_cast<std::size_t>(found - among.begin());
    switch (order) {
    case TransferOrder::next:
        return i == 0 ? std::nullopt : std::optional<int>(0);
    case TransferOrder::earlier:
        return i == 0 ? std::nullopt : std::optional<int>(among[i - 1]);
    case TransferOrder::later:
        return i + 1 == among.size() ? std::nullopt : std::optional<int>(among[i + 1]);
    }
    return std::nullopt;
}

} // namespace TransferOrdering

} // namespace vf
