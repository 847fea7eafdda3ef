#pragma once

#include <QPushButton>
#include <QString>

#include <functional>

namespace vf {

// A small push button with a symbol before its title that runs a callback; the container, stack
// and Compose cards make theirs with it. Main thread.
class ActionButton final : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);

    const QString& symbol() const noexcept { return m_symbol; }
    void clicked();

    std::function<void()> onClick;

private:
    QString m_symbol;
};

} // namespace vf
