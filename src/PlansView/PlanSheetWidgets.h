#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vf {

class BadgeView;
class PlanListView;
class WellView;

// Gives a wrapping label the width its text takes (at most maxWidth) and the height of its lines
// at that width, so a centred layout shows every line.
void fitWrapped(QLabel& label, int maxWidth);

// The controls of the plan review sheet, laid out in one column: the header with the source
// badge, the request row, the interpretation line, the well with the step list and the overlay
// over it, and the footer. Owned by `root`. Main thread.
struct PlanSheetWidgets {
    QWidget* root = nullptr;
    BadgeView* badge = nullptr;
    QLabel* subtitle = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* planButton = nullptr;
    QWidget* understood = nullptr;
    QLabel* understoodText = nullptr;
    WellView* well = nullptr;
    PlanListView* list = nullptr;
    // Messages, symbols and suggestion buttons shown over the well.
    QWidget* overlay = nullptr;
    QVBoxLayout* overlayLayout = nullptr;
    QLabel* summary = nullptr;
    QProgressBar* footerSpinner = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* applyButton = nullptr;

    static PlanSheetWidgets make();

    // Overlay content.
    void addMessage(const QString& text) const;
    // The named symbol at 26 points; the label keeps the name in its "symbol" property.
    void addSymbol(const QString& name) const;
    void addSpinner() const;
    void addSpacing(int points) const;
    void clearOverlay() const;
    // The texts of the overlay's labels and buttons, top to bottom.
    QStringList overlayTexts() const;
};

} // namespace vf
