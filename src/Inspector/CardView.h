#pragma once

#include <QWidget>

namespace vf {

// The frame of an inspector card: a one-pixel separator along its top edge and nothing else; its
// owner adds the card's content. Main thread.
class CardView : public QWidget {
    Q_OBJECT
public:
    explicit CardView(QWidget* parent = nullptr);

    // The separator's colour in the card's current palette and appearance.
    QColor separatorColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vf
