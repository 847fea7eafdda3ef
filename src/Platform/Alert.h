#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vf {

// The texts of an alert shown on a pane's window. No buttons means the one default button.
struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons;
    // The answer that changes least: Return and Escape give it. None: Return gives the first
    // button that is not destructive.
    std::optional<int> cancelButton = std::nullopt;
    // A button that destroys something: never the default.
    std::optional<int> destructiveButton = std::nullopt;
    // Behind the alert's details button; none when empty.
    QString detailedText {};
};

} // namespace vf
