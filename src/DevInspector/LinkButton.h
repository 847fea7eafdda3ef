#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QString>

#include <functional>

namespace vf {

// A borderless, link-coloured line of plain text that runs a callback when clicked; a text too
// wide for it is cut in the middle. Main thread.
class LinkButton final : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, std::function<void()> action, QWidget* parent = nullptr);

    // The title as drawn at the current width.
    QString shownText() const;
    QColor linkColor() const;
    void clicked();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vf
