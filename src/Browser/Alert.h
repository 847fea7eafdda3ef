#pragma once

#include <QString>
#include <QStringList>

namespace vf {

// The texts of an alert shown on a pane's window. No buttons means the one default button.
struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons;
};

} // namespace vf
