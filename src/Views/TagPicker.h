#pragma once

#include "Tags/FinderTag.h"
#include "Views/TagField.h"

#include <QListWidget>
#include <QWidget>

#include <functional>
#include <variant>
#include <vector>

namespace vf {

class TagStore;

// The list of suggested tags under the tag field. It never takes the focus from the field, and
// pointing at a row highlights it.
class TagSuggestionTable final : public QListWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    explicit TagSuggestionTable(QWidget* parent = nullptr);
    std::function<void()> onExit;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A tag field over a short list of known tags that match what is typed, best matches first, and
// a row that makes a new tag of the typed name. Arrow keys move through the list from the field,
// Return takes the highlighted row, Escape clears the typed text or closes.
class TagPicker final : public QWidget {
    Q_OBJECT
public:
    // One row: an existing tag to add, or a new tag of the given (cleaned) name.
    struct Item {
        std::variant<FinderTag, QString> value;
        bool isCreate() const { return std::holds_alternative<QString>(value); }
        // The name the row adds: a standard tag's own name, never its shown one.
        QString name() const;
        friend bool operator==(const Item&, const Item&) = default;
    };

    TagPicker(bool listWhileEditing, int maxRows, TagStore& tags, QWidget* parent = nullptr);

    TagField* field() const noexcept { return m_field; }
    TagSuggestionTable* table() const noexcept { return m_table; }
    const std::vector<Item>& items() const noexcept { return m_items; }
    std::function<void()> onDone;
    std::function<void()> onResize;

    void refresh();
    // Lower case without diacritics: how typed text and tag names are matched.
    static QString fold(const QString& text);
    // The row's text: the tag's shown name, or "Create New Tag “…”".
    static QString title(const Item& item);

private:
    bool handle(TagField::Command command);
    bool returnPath();
    bool escapePath();
    void select(int row);
    void take(int row);
    void pointerLeftList();

    TagField* m_field;
    TagSuggestionTable* m_table;
    std::vector<Item> m_items;
    bool m_listWhileEditing;
    int m_maxRows;
    bool m_editing = false;
    TagStore& m_tags;
};

} // namespace vf
