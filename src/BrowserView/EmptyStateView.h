#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace vf {

// What a pane shows in place of an empty or unreadable listing: a symbol, a title, an optional
// message and an optional button. Clicks anywhere but on the button reach the list below: the
// view itself is transparent for the mouse, and its button is a sibling laid over it.
class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    // `parent` also holds the button.
    explicit EmptyStateView(QWidget* parent);
    ~EmptyStateView() override;

    // An empty message or button text hides that part.
    void show(const QString& symbol, const QString& title, const QString& message, const QString& button,
              std::function<void()> action);
    void hideState();

    const QString& symbolName() const noexcept { return m_symbolName; }
    QLabel* titleLabel() const noexcept { return m_title; }
    QLabel* messageLabel() const noexcept { return m_message; }
    QPushButton* button() const noexcept { return m_button; }
    // Runs the button's action, when it has one.
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeButton();
    void fitLabels();
    void drawSymbol();

    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_message;
    QWidget* m_buttonSpace;
    QPointer<QPushButton> m_button;
    QString m_symbolName;
    std::function<void()> m_action;
};

} // namespace vf
