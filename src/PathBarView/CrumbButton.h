#pragma once

#include "PathBarView/PathBarButton.h"
#include "Platform/URL.h"

#include <QString>

#include <optional>

namespace vf {

// One folder of a path bar (or a title such as a search): a borderless rounded button with an
// optional symbol before its title, filled lightly under the pointer. Main thread only.
class CrumbButton final : public PathBarButton {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 24;
    static constexpr int cornerRadius = 7;
    static constexpr int symbolSize = 12;
    static constexpr int symbolGap = 4;
    static constexpr double fontSize = 13;

    CrumbButton(const QString& title, const QString& symbol, bool emphasized, QWidget* parent = nullptr);

    // The folder the crumb stands for; none for a title crumb.
    std::optional<URL> destination;

    const QString& symbol() const noexcept { return m_symbol; }
    bool isEmphasized() const noexcept { return m_emphasized; }
    // 8 points on each side, 7 for a symbol alone.
    int horizontalInset() const { return text().isEmpty() ? 7 : 8; }
    // The width that shows all of the title.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, fixedHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;

    QString m_symbol;
    bool m_emphasized;
};

// A tool tip that shows a name as it is: text that Qt would take for markup is escaped.
QString plainToolTip(const QString& text);

// Text colours of the path bar's parts, from the palette.
QColor secondaryLabelColor(const QPalette& palette);
QColor tertiaryLabelColor(const QPalette& palette);
// The fill under the pointer: the label colour at 8 %.
QColor hoverFillColor(const QPalette& palette);

} // namespace vf
