#pragma once

#include "Inspector/CardView.h"

#include <QString>
#include <QWidget>

class QLabel;
class QSpacerItem;
class QToolButton;

namespace vf {

class UserDefaults;

// One collapsible section of the inspector: a header (symbol, title, optional accessory,
// chevron) over the caller's content. The collapsed flag lives only in the defaults, under
// "inspector.collapsed." + id, so every card with that id in every window starts alike; a card
// reads it when made and when toggled, never observes it. Main thread.
class InspectorCard final : public CardView {
    Q_OBJECT
public:
    InspectorCard(const QString& id, const QString& title, const QString& symbol, QWidget* content,
                  QWidget* accessory, UserDefaults& defaults, QWidget* parent = nullptr);
    ~InspectorCard() override;

    static QString collapsedKey(const QString& id);

    QWidget* content() const noexcept { return m_content; }
    bool isCollapsed() const noexcept { return m_collapsed; }
    QToolButton* chevron() const noexcept { return m_chevron; }
    QWidget* header() const noexcept { return m_header; }
    QLabel* symbolLabel() const noexcept { return m_icon; }
    QLabel* titleLabel() const noexcept { return m_title; }
    // "Collapsed" or "Expanded", as assistive technology reads the chevron.
    QString accessibilityValue() const;

    // Flips the stored flag, then animates to it: the stored value decides, not the view.
    void toggle();
    void updateColorTheme();

    // A collapsed card's height: 12 + 20 + 12.
    static constexpr int collapsedHeight = 44;
    static constexpr int animationMilliseconds = 180;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void apply(bool collapsed, bool animated);
    void fitTitle();

    QWidget* m_content;
    QWidget* m_header;
    QLabel* m_icon;
    QLabel* m_title;
    QToolButton* m_chevron;
    QSpacerItem* m_bodyTop;
    QString m_symbol;
    QString m_titleText;
    QString m_id;
    UserDefaults& m_defaults;
    bool m_collapsed = false;
    bool m_recolouring = false;
};

} // namespace vf
