#pragma once

#include "Browser/KeyedEntry.h"
#include "Model/FileEntry.h"

#include <QCollator>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

// An optional value kept on the heap: a pointer's size while absent, as it is on most rows.
template<class T>
class HeapOptional {
public:
    HeapOptional() noexcept = default;
    HeapOptional(std::nullopt_t) noexcept {}
    HeapOptional(T value) : m_value(std::make_unique<T>(std::move(value))) {}
    HeapOptional(const HeapOptional& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(T value)
    {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    HeapOptional& operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }

    explicit operator bool() const noexcept { return m_value != nullptr; }
    bool has_value() const noexcept { return m_value != nullptr; }
    T& operator*() noexcept { return *m_value; }
    const T& operator*() const noexcept { return *m_value; }
    T* operator->() noexcept { return m_value.get(); }
    const T* operator->() const noexcept { return m_value.get(); }
    T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    void reset() noexcept { m_value.reset(); }

private:
    std::unique_ptr<T> m_value;
};

// Positions a filter matched in a row's shown name: none on most rows, so a pointer's size until
// there are some (a big folder holds a million rows).
class MatchIndices {
public:
    MatchIndices() noexcept = default;
    MatchIndices(const MatchIndices& other) { *this = other.values(); }
    MatchIndices(MatchIndices&&) noexcept = default;
    MatchIndices& operator=(const MatchIndices& other)
    {
        if (this != &other)
            *this = other.values();
        return *this;
    }
    MatchIndices& operator=(MatchIndices&&) noexcept = default;
    MatchIndices& operator=(std::vector<int> indices)
    {
        if (indices.empty())
            m_values.reset();
        else
            m_values = std::make_unique<std::vector<int>>(std::move(indices));
        return *this;
    }

    const std::vector<int>& values() const noexcept
    {
        static const std::vector<int> none;
        return m_values ? *m_values : none;
    }
    operator const std::vector<int>&() const noexcept { return values(); }
    bool empty() const noexcept { return !m_values; }
    std::size_t size() const noexcept { return values().size(); }
    std::vector<int>::const_iterator begin() const noexcept { return values().begin(); }
    std::vector<int>::const_iterator end() const noexcept { return values().end(); }
    void clear() noexcept { m_values.reset(); }
    friend bool operator==(const MatchIndices& a, const std::vector<int>& b) { return a.values() == b; }

private:
    std::unique_ptr<std::vector<int>> m_values;   // never empty
};

// One row of a pane's outline. Its identity is the row's identity: a node is reused when the
// same item comes back in a later listing, so expansion and selection survive reloads. Main
// thread only.
class FileNode {
public:
    explicit FileNode(FileEntry entry);
    // A node with its name's collation key made away from the GUI thread.
    explicit FileNode(KeyedEntry keyed);
    // The same without a KeyedEntry made and moved on the way (a read makes a million at once).
    FileNode(FileEntry&& entry, NameKey nameKey);

    // Written through setEntry() or update(), so that the name key follows.
    FileEntry entry;
    std::weak_ptr<FileNode> parent;   // none for top-level nodes and group headers
    // None until the folder's children were read.
    HeapOptional<std::vector<std::shared_ptr<FileNode>>> children;
    // Positions in the displayed name matched by the filter in force.
    MatchIndices matchIndices;
    // Only on the header of a result group.
    struct Group {
        QString title;
        std::optional<QString> detail;
    };
    std::unique_ptr<Group> group;

    bool isGroupHeader() const noexcept { return group != nullptr; }

    // The collation key of the entry's display name: the one the read made, else made on first
    // use.
    const NameKey& nameKey() const;
    // Takes another read of the item; the name key is made again when its display name changed.
    void setEntry(FileEntry newer);
    // Takes a read's entry and its key in place of the current entry.
    void update(KeyedEntry keyed);

private:
    mutable NameKey m_nameKey;   // null until made
};

using FileNodes = std::vector<std::shared_ptr<FileNode>>;

} // namespace vf
