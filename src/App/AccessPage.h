#pragma once

#include <QWidget>

namespace vf {

// The welcome sheet's last page, about reading every folder. Linux has no privacy grant to ask
// for, so it normally shows its granted state; the other state is kept for a probe that says no.
class AccessPage final : public QWidget {
    Q_OBJECT
public:
    explicit AccessPage(bool granted, QWidget* parent = nullptr);

    static QString caption(bool granted);
    static QString status(bool granted);
};

} // namespace vf
