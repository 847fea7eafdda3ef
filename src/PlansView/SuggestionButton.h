#pragma once

#include <QPushButton>

namespace vf {

// A button that offers an example request: stars before its title, in the accent colour.
// Main thread.
class SuggestionButton final : public QPushButton {
    Q_OBJECT
public:
    explicit SuggestionButton(const QString& title, QWidget* parent = nullptr);
};

} // namespace vf
