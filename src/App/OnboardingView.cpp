/*
 * Keeps one current page in the area above the footer and replaces it when the model reports a
 * change. The buttons do not touch the page themselves: left() and right() call go() or finish on
 * the model, and its pageChanged signal leads back to showPage(), which builds the new page,
 * updates the dots and buttons and slides or swaps the old page out. A change of the granted state
 * rebuilds the access page without motion; on other pages it just refreshes the buttons.
 */
#include "App/OnboardingView.h"

#include "App/AccessPage.h"
#include "App/PageDots.h"
#include "App/WelcomePage.h"
#include "Prefs/Privacy.h"

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace vf {

namespace {
// Stands in for a spring of 0.35 s without overshoot.
constexpr int kSlideMilliseconds = 350;
} // namespace

OnboardingView::OnboardingView(OnboardingModel& model, FeatureListPage::Performs performs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_performs(std::move(performs))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The area gets no layout of its own: pages are placed by hand, so that the slide can move
    // them freely.
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("pageArea"));
    column->addWidget(m_area, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(28, 20, 28, 20);
    footer->setSpacing(10);
    m_dots = new PageDots(this);
    footer->addWidget(m_dots, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_left = new QPushButton(this);
    m_left->setObjectName(QStringLiteral("onboardingLeft"));
    // Push buttons in a dialog are auto-default, and a focused one would take over Return. With
    // this off, Return stays with the right button.
    m_left->setAutoDefault(false);
    m_right = new QPushButton(this);
    m_right->setObjectName(QStringLiteral("onboardingRight"));
    m_right->setDefault(true);
    for (QPushButton* button : {m_left, m_right}) {
        button->setMinimumHeight(32);
        button->setMinimumWidth(96);
        footer->addWidget(button);
    }
    column->addLayout(footer);

    connect(m_left, &QPushButton::clicked, this, &OnboardingView::left);
    connect(m_right, &QPushButton::clicked, this, &OnboardingView::right);
    connect(&m_model, &OnboardingModel::pageChanged, this, [this] { showPage(true); });
    // The access page gets the granted state when it is built, so a change while it is showing
    // needs a new page.
    connect(&m_model, &OnboardingModel::grantedChanged, this, [this] {
        if (m_model.page() == OnboardingModel::Page::access)
            showPage(false);
        else
            updateButtons();
    });
    showPage(false);
}

QWidget* OnboardingView::makePage(OnboardingModel::Page page)
{
    switch (page) {
    case OnboardingModel::Page::welcome:
        return new WelcomePage(m_area);
    case OnboardingModel::Page::features:
        return FeatureListPage::speed(m_performs, m_area);
    case OnboardingModel::Page::privacy:
        return FeatureListPage::privacy(m_area);
    case OnboardingModel::Page::access:
        return new AccessPage(m_model.granted(), m_area);
    }
    // Reached only for a value outside the enumeration; showPage() still gets a widget it can use.
    return new QWidget(m_area);
}

void OnboardingView::showPage(bool animated)
{
    QPointer<QWidget> old = m_page;
    m_page = makePage(m_model.page());
    m_page->setObjectName(m_page->objectName().isEmpty() ? QStringLiteral("onboardingPage") : m_page->objectName());
    m_page->setGeometry(m_area->rect());
    m_page->show();
    m_dots->setCurrent(m_model.page());
    updateButtons();
    if (!old)
        return;
    // A view that is not on screen has no slide to show, so the old page goes at once.
    if (!animated || !isVisible()) {
        delete old;
        return;
    }
    // In from the trailing edge when going forward, from the leading edge when going back.
    const int width = m_area->width();
    // In an area 600 wide, going forward starts the new page at x = 600 and sends the old one to
    // -600; going back, the new one starts at -600 and the old one leaves to 600.
    const int sign = m_model.forward() ? 1 : -1;
    auto* group = new QParallelAnimationGroup(this);
    auto* enter = new QPropertyAnimation(m_page, "pos", group);
    enter->setStartValue(QPoint(sign * width, 0));
    enter->setEndValue(QPoint(0, 0));
    auto* leave = new QPropertyAnimation(old, "pos", group);
    leave->setStartValue(QPoint(0, 0));
    leave->setEndValue(QPoint(-sign * width, 0));
    auto* fade = new QGraphicsOpacityEffect(m_page);
    m_page->setGraphicsEffect(fade);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    for (QPropertyAnimation* animation : {enter, leave, opacity}) {
        animation->setDuration(kSlideMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(animation);
    }
    // Both pages are held by QPointer, since either may be deleted while the slide runs. Clearing
    // the effect also deletes it, and the page is drawn directly again.
    connect(group, &QAbstractAnimation::finished, this, [old, page = m_page] {
        delete old.data();
        if (page)
            page->setGraphicsEffect(nullptr);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// The layout resizes the area but not the page inside it, so the page follows here.
void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_page)
        m_page->setGeometry(m_area->rect());
}

void OnboardingView::updateButtons()
{
    using Page = OnboardingModel::Page;
    switch (m_model.page()) {
    case Page::welcome:
        m_left->setText(tr("Skip"));
        m_right->setText(tr("Get Started"));
        m_left->setVisible(true);
        break;
    case Page::features:
    case Page::privacy:
        m_left->setText(tr("Back"));
        m_right->setText(tr("Continue"));
        m_left->setVisible(true);
        break;
    case Page::access:
        if (m_model.granted()) {
            // Hiding the button also turns Escape off, because cancel() looks at it.
            m_left->setVisible(false);
            m_right->setText(tr("Start Using VellFiles"));
        } else {
            m_left->setText(tr("Not Now"));
            m_left->setVisible(true);
            m_right->setText(tr("Open Privacy Settings"));
        }
        break;
    }
}

void OnboardingView::left()
{
    using Page = OnboardingModel::Page;
    switch (m_model.page()) {
    case Page::welcome:
        // Skipping passes over features and privacy, yet still lands on the access page.
        m_model.go(Page::access);
        break;
    case Page::features:
    case Page::privacy:
        // The dereference relies on a page coming before this one: features and privacy are second
        // and third in allPages, so both have a neighbour on either side, which right() relies on
        // too.
        m_model.go(*OnboardingModel::previous(m_model.page()));
        break;
    case Page::access:
        if (!m_model.granted())
            m_model.finish();
        break;
    }
}

void OnboardingView::right()
{
    using Page = OnboardingModel::Page;
    switch (m_model.page()) {
    case Page::welcome:
        m_model.go(Page::features);
        break;
    case Page::features:
    case Page::privacy:
        m_model.go(*OnboardingModel::next(m_model.page()));
        break;
    case Page::access:
        // Without access, the button opens the settings and the sheet stays up; once the model
        // turns granted, the same button finishes.
        if (m_model.granted()) {
            m_model.finish();
        } else if (const std::optional<URL> settings = Privacy::settingsURL()) {
            // Whether the desktop opened it changes nothing here.
            QDesktopServices::openUrl(settings->toQUrl());
        }
        break;
    }
}

void OnboardingView::cancel()
{
    // isHidden() reflects the button's own setVisible(false), while isVisible() would also be
    // false whenever the whole view is off screen.
    if (!m_left->isHidden())
        left();
}

} // namespace vf
