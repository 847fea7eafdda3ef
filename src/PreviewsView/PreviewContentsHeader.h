#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;

namespace vf {

// The header of a document shown a page at a time: its name, a second line, a menu of the pages
// indented by level, the selected page's position and previous/next buttons. It knows nothing of
// pages themselves. Main thread only.
class PreviewContentsHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int deepestLevel = 15;

    struct Entry {
        QString title;   // one display line, cut to the label size
        int level = 0;
        explicit Entry(const QString& title, int level = 0);
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit PreviewContentsHeader(const QString& name, QWidget* parent = nullptr);

    // An empty title keeps the name; an empty subtitle hides the second line. The selection stays
    // where it can.
    void show(const QString& title, const QString& subtitle, const QString& details, const std::vector<Entry>& entries);
    using QWidget::show;
    // Selects from code, without calling onSelect; an index out of range is ignored.
    void select(int index);

    int selected() const noexcept { return m_selected; }
    int count() const noexcept { return m_count; }
    // Called when the user chooses another entry.
    std::function<void(int)> onSelect;

    // The user's actions.
    void chose(int index);
    void navigated(bool forward);

    QLabel* title() const noexcept { return m_title; }
    QLabel* subtitle() const noexcept { return m_subtitle; }
    QComboBox* contents() const noexcept { return m_contents; }
    QLabel* position() const noexcept { return m_position; }
    QToolButton* previous() const noexcept { return m_previous; }
    QToolButton* next() const noexcept { return m_next; }
    // The indentation level of the menu item at the index.
    int indentation(int index) const;

private:
    void updateSelection();

    QLabel* m_title;
    QLabel* m_subtitle;
    QComboBox* m_contents;
    QLabel* m_position;
    QToolButton* m_previous;
    QToolButton* m_next;
    int m_selected = 0;
    int m_count = 0;
};

} // namespace vf
