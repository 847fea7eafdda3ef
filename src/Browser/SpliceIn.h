#pragma once

#include "Browser/SpareRoom.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vf {

template<class T>
struct IsSharedPointer : std::false_type {};
template<class T>
struct IsSharedPointer<std::shared_ptr<T>> : std::true_type {};

// Puts `added` into `list` at the ascending positions they take once all are in, in place: the
// items after the first position move once, each run of them as a block of bytes. Relocating a
// shared pointer by its bytes is sound (it holds two plain pointers and nothing points at it);
// element by element, moving a million of them after every batch of a big folder cost more
// than the batch.
// With `added` an rvalue its items are moved in (no reference count changes), leaving it empty.
// The list is a vector or another array of the same calls (MappedArray).
template<class List, class Added>
    requires std::is_same_v<std::remove_cvref_t<Added>, std::vector<typename List::value_type>>
void spliceIn(List& list, const std::vector<int>& positions, Added&& added)
{
    using T = typename List::value_type;
    static_assert(std::is_trivially_copyable_v<T> || IsSharedPointer<T>::value);
    if (added.empty())
        return;
    std::size_t end = list.size();   // listed items not moved yet: [0, end)
    list.resize(list.size() + added.size());
    T* items = list.data();
    // Every slot from the first position on is written once, from the back: a listed item moved
    // or a new one made over whatever bytes were there (the resized tail holds empty pointers,
    // which need no destruction, and the other slots' bytes moved on before being written).
    for (std::size_t k = added.size(); k-- > 0;) {
        const std::size_t at = std::size_t(positions[k]);
        const std::size_t from = at - k;   // the first listed item after the new one
        if (end > from)
            std::memmove(static_cast<void*>(items + from + k + 1), static_cast<const void*>(items + from),
                         (end - from) * sizeof(T));
        end = from;
        if constexpr (std::is_rvalue_reference_v<Added&&>)
            ::new (static_cast<void*>(items + at)) T(std::move(added[k]));
        else
            ::new (static_cast<void*>(items + at)) T(added[k]);
    }
    if constexpr (std::is_rvalue_reference_v<Added&&>)
        added.clear();
}

// Lists at least this long grow into room made ahead (SpareRoom); shorter ones grow as vectors do.
inline constexpr std::size_t kSpareRoomFrom = std::size_t(1) << 16;

// Empty storage for `capacity` items whose pages are the process's own.
template<class T>
std::vector<T> touchedRoom(std::size_t capacity)
{
    std::vector<T> room;
    room.reserve(capacity);
    faultInForWriting(room.data(), room.capacity() * sizeof(T));
    return room;
}

// Moves the list's items into the room by their bytes (as spliceIn relocates them); the list's old
// storage, left holding empty pointers or plain bytes, is freed on the pool.
template<class T>
void moveInto(std::vector<T>& list, std::vector<T> room)
{
    static_assert(std::is_trivially_copyable_v<T> || IsSharedPointer<T>::value);
    const std::size_t size = list.size();
    room.resize(size);
    if (size > 0) {
        std::memcpy(static_cast<void*>(room.data()), static_cast<const void*>(list.data()), size * sizeof(T));
        if constexpr (!std::is_trivially_copyable_v<T>)
            std::memset(static_cast<void*>(list.data()), 0, size * sizeof(T));
    }
    list.swap(room);
    releaseOffMain(std::move(room));
}

// spliceIn() for a long list: it grows into the room made ahead when that is ready, and asks for
// the next room once it is five eighths full, so that the room is ready long before it is needed.
template<class T, class Added>
    requires std::is_same_v<std::remove_cvref_t<Added>, std::vector<T>>
void spliceIn(std::vector<T>& list, const std::vector<int>& positions, Added&& added, SpareRoom<std::vector<T>>& spare)
{
    const std::size_t size = list.size() + added.size();
    if (size > list.capacity()) {
        if (std::optional<std::vector<T>> room = spare.take(size))
            moveInto(list, std::move(*room));
    }
    spliceIn(list, positions, std::forward<Added>(added));
    if (list.capacity() >= kSpareRoomFrom && size > list.capacity() / 8 * 5)
        spare.prepare(list.capacity() * 2, &touchedRoom<T>);
}

// Lists at least this long are spliced into a second storage, on the caller's thread and free
// pool threads together: moving every item after the first new one in place, run by run from the
// back, was the most of a long list's hand-over on the GUI thread (twice 48 MB at 3,000,000 rows).
inline constexpr std::size_t kSplicedApartFrom = std::size_t(1) << 18;

// The storage a splice built apart left behind. Its items were relocated into the list by their
// bytes, so what it holds owns nothing and is never destroyed: the next splice writes over it,
// and it is cleared before it is freed, on the pool.
template<class T>
class SplicedOut {
public:
    SplicedOut() = default;
    SplicedOut(const SplicedOut&) = delete;
    SplicedOut& operator=(const SplicedOut&) = delete;
    ~SplicedOut() { drop(); }

    void drop() { release(std::exchange(m_items, {})); }
    std::size_t capacity() const noexcept { return m_items.capacity(); }
    // The storage, to be written over; its bytes own nothing.
    std::vector<T> take() noexcept { return std::exchange(m_items, {}); }
    void keep(std::vector<T> items)
    {
        drop();
        m_items = std::move(items);
    }
    // Lets go of storage whose bytes own nothing.
    static void release(std::vector<T> items)
    {
        if (items.capacity() > 0)
            startOnPool(cpuPool(), [held = Cleared {std::move(items)}]() mutable { Cleared gone = std::move(held); });
    }

private:
    // Cleared before it is freed, also when the pool deletes work that never ran.
    struct Cleared {
        std::vector<T> items;
        explicit Cleared(std::vector<T> from) noexcept : items(std::move(from)) {}
        Cleared(Cleared&& other) noexcept : items(std::exchange(other.items, {})) {}
        Cleared& operator=(Cleared&&) = delete;
        ~Cleared()
        {
            if (!std::is_trivially_copyable_v<T> && !items.empty())
                std::memset(static_cast<void*>(items.data()), 0, items.size() * sizeof(T));
        }
    };
    std::vector<T> m_items;
};

// spliceIn() for a list of at least kSplicedApartFrom items: the list with the added items at
// their positions is written into the storage it left behind last time (or room made ahead), in
// chunks on free pool threads too, and the list's storage is left behind in turn. In place as
// spliceIn() has it when neither storage is at hand.
template<class T, class Added>
    requires std::is_same_v<std::remove_cvref_t<Added>, std::vector<T>>
void spliceInApart(std::vector<T>& list, const std::vector<int>& positions, Added&& added,
                   SpareRoom<std::vector<T>>& spare, SplicedOut<T>& out)
{
    static_assert(std::is_trivially_copyable_v<T> || IsSharedPointer<T>::value);
    const std::size_t size = list.size() + added.size();
    if (added.empty() || list.size() < kSplicedApartFrom) {
        spliceIn(list, positions, std::forward<Added>(added), spare);
        return;
    }
    std::vector<T> storage = out.take();
    if (storage.capacity() < size) {
        std::optional<std::vector<T>> made = spare.take(size);
        if (!made) {
            out.keep(std::move(storage));
            spliceIn(list, positions, std::forward<Added>(added), spare);
            return;
        }
        SplicedOut<T>::release(std::move(storage));
        storage = std::move(*made);
    }
    // What lies past the new end is cleared before it goes; what lies before is written over.
    if (storage.size() > size)
        std::memset(static_cast<void*>(storage.data() + size), 0, (storage.size() - size) * sizeof(T));
    storage.resize(size);
    T* to = storage.data();
    const T* from = list.data();
    constexpr std::size_t kChunk = std::size_t(1) << 15;
    inParallel(size, kChunk, 3, [&](std::size_t begin, std::size_t end) {
        // Added items before `begin`: the listed item at `row` came from `row - k`.
        std::size_t k = std::size_t(std::lower_bound(positions.begin(), positions.end(), int(begin)) - positions.begin());
        for (std::size_t row = begin; row < end;) {
            if (k < positions.size() && std::size_t(positions[k]) == row) {
                // Made over bytes that own nothing.
                if constexpr (std::is_rvalue_reference_v<Added&&>)
                    ::new (static_cast<void*>(to + row)) T(std::move(added[k]));
                else
                    ::new (static_cast<void*>(to + row)) T(added[k]);
                ++row;
                ++k;
                continue;
            }
            const std::size_t next = k < positions.size() ? std::min(end, std::size_t(positions[k])) : end;
            std::memcpy(static_cast<void*>(to + row), static_cast<const void*>(from + row - k), (next - row) * sizeof(T));
            row = next;
        }
    });
    if constexpr (std::is_rvalue_reference_v<Added&&>)
        added.clear();
    list.swap(storage);
    out.keep(std::move(storage));
    // The two storages take turns: room twice the smaller one's is asked for once five eighths of
    // it are used, and it replaces whichever of them is outgrown first.
    const std::size_t smaller = std::min(out.capacity(), list.capacity());
    if (smaller >= kSpareRoomFrom && size > smaller / 8 * 5)
        spare.prepare(smaller * 2, &touchedRoom<T>);
}

} // namespace vf
