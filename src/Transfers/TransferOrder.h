#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vf {

// How a waiting job is moved in its lane of the queue.
enum class TransferOrder : int { next = 0, earlier = 1, later = 2 };

inline constexpr std::array<TransferOrder, 3> allTransferOrders{TransferOrder::next, TransferOrder::earlier,
                                                                  TransferOrder::later};

constexpr int rawValue(TransferOrder order) noexcept { return static_cast<int>(order); }
// None for any number but 0, 1 and 2.
std::optional<TransferOrder> transferOrder(int rawValue) noexcept;
// The menu title.
QString title(TransferOrder order);

namespace TransferOrdering {

// Where the job at priority index `position` goes, given the ascending indexes of the waiting
// jobs of its lane; none when it cannot move that way (or is not among them). `next` answers 0,
// the very front of the priority list.
std::optional<int> destination(int position, const std::vector<int>& among, TransferOrder order);

} // namespace TransferOrdering

} // namespace vf
