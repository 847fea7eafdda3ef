#pragma once

#include <QStringList>
#include <QWidget>

namespace vf {

class ElidedLabel;
class Keycap;

// One entry of the keyboard-shortcuts window: what the keys do on the left, cut at its end when
// narrow, and the key caps on the right, which never shrink.
class ShortcutRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;

    ShortcutRow(const QStringList& keys, const QString& action, QWidget* parent = nullptr);

    ElidedLabel* actionLabel() const noexcept { return m_action; }
    QList<Keycap*> caps() const;

private:
    ElidedLabel* m_action;
    QWidget* m_caps;
};

} // namespace vf
