#pragma once

#include "App/FeatureListPage.h"
#include "App/OnboardingModel.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace vf {

class PageDots;

// The whole welcome sheet over its model: a page area above a footer of page dots and the page's
// buttons. A page is built each time it is shown, so the feature chips show the key combinations
// of that moment. Main thread only.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingModel& model, FeatureListPage::Performs performs, QWidget* parent = nullptr);

    QWidget* currentPage() const { return m_page; }
    QPushButton* leftButton() const noexcept { return m_left; }
    QPushButton* rightButton() const noexcept { return m_right; }
    PageDots* dots() const noexcept { return m_dots; }

    // Escape: the left button's action when the page has one.
    void cancel();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makePage(OnboardingModel::Page page);
    void showPage(bool animated);
    void updateButtons();
    void left();
    void right();

    OnboardingModel& m_model;
    FeatureListPage::Performs m_performs;
    QWidget* m_area = nullptr;
    QPointer<QWidget> m_page;
    PageDots* m_dots = nullptr;
    QPushButton* m_left = nullptr;
    QPushButton* m_right = nullptr;
};

} // namespace vf
