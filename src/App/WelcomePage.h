#pragma once

#include <QPixmap>
#include <QWidget>

namespace vf {

// The welcome sheet's greeting: the program's icon, its name and one line about it.
class WelcomePage final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);

    // The program's icon at a square size: the window icon, the desktop's file manager icon,
    // else a folder in the accent colour.
    static QPixmap applicationIcon(int size, const QPalette& palette);
};

} // namespace vf
