#pragma once

#include "History/HistoryEntry.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vf {

class ElidedLabel;

// One row of the history window: the action's icon, its title (marked when undone), what it did
// with when, and an Undo button. Main thread only.
class HistoryCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr char identifier[] = "HistoryCell";

    explicit HistoryCell(QWidget* parent = nullptr);

    QLabel* icon() const noexcept { return m_icon; }
    ElidedLabel* title() const noexcept { return m_title; }
    ElidedLabel* detail() const noexcept { return m_detail; }
    QPushButton* button() const noexcept { return m_button; }
    // The symbol the icon shows.
    const QString& symbol() const noexcept { return m_symbol; }

    void configure(const HistoryEntry& entry, const QString& summary, const QString& when, bool canUndo,
                   std::function<void()> undo);
    // The button's action: runs the undo closure, when there is one.
    void clicked();

    // The symbol of a stored action name.
    static QString symbolName(const QString& actionName);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QLabel* m_icon;
    ElidedLabel* m_title;
    ElidedLabel* m_detail;
    QPushButton* m_button;
    std::function<void()> m_action;
    QString m_symbol;
};

} // namespace vf
