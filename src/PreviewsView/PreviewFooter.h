#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;

namespace vf {

class ElidedLabel;

// The line under a preview's content: facts joined by " · " on the left, a note or a warning on
// the right. It keeps its height while hidden, so content does not jump when it appears.
class PreviewFooter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fullHeight = 26;
    static constexpr char warningSymbol[] = "exclamationmark.triangle.fill";

    explicit PreviewFooter(QWidget* parent = nullptr);

    using QWidget::show;
    // A warning hides the note.
    void show(const QStringList& parts, const std::optional<QString>& note, const std::optional<QString>& warning);
    // A collapsed footer takes no room and stays hidden.
    void collapse(bool collapsed);

    // The room the footer takes at the bottom of its preview, shown or not.
    int heightConstant() const noexcept { return m_height; }

    ElidedLabel* leading() const noexcept { return m_leading; }
    ElidedLabel* trailing() const noexcept { return m_trailing; }
    // The warning's symbol, shown before a warning only.
    QLabel* warningIcon() const noexcept { return m_warningIcon; }

Q_SIGNALS:
    void heightChanged();

private:
    ElidedLabel* m_leading;
    ElidedLabel* m_trailing;
    QLabel* m_warningIcon;
    QFrame* m_separator;
    int m_height = fullHeight;
};

} // namespace vf
