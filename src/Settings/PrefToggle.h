#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace vf {

// A check box bound to one preference through `get` and `set`, with an optional caption under
// it. It reads the preference again each time it comes on screen, but does not follow changes
// made elsewhere while it stays shown. Main thread only.
class PrefToggle final : public QWidget {
    Q_OBJECT
public:
    using Get = std::function<bool()>;
    using Set = std::function<void(bool)>;

    PrefToggle(const QString& title, const QString& caption, Get get, Set set, QWidget* parent = nullptr);

    bool value() const noexcept { return m_value; }
    QCheckBox* toggle() const noexcept { return m_toggle; }
    // None without a caption.
    QLabel* captionLabel() const noexcept { return m_caption; }
    void setCaption(const QString& caption);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void toggled(bool on);

    Get m_get;
    Set m_set;
    bool m_value = false;
    QCheckBox* m_toggle = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace vf
