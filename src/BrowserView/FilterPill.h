#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace vf {

// The capsule that shows the text typed to filter a pane and the number of matching rows, with
// the key that clears it. Visible exactly while a filter is applied, apart from its fades.
class FilterPill final : public QWidget {
    Q_OBJECT
public:
    static constexpr int capsuleHeight = 36;
    static constexpr int capsuleWidthLimit = 420;

    explicit FilterPill(QWidget* parent = nullptr);

    // A non-empty query shows the capsule (fading in when hidden); an empty one fades it out.
    void update(const QString& query, int matches);
    // Centred in the parent, its bottom 14 points above the parent's bottom.
    void place();

    QLabel* queryLabel() const noexcept { return m_query; }
    QLabel* countLabel() const noexcept { return m_count; }
    double opacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_query;
    QLabel* m_count;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade = nullptr;
};

} // namespace vf
