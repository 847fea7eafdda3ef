#pragma once

#include "App/OnboardingModel.h"

#include <QWidget>

namespace vf {

// One capsule per welcome page, the current one long and in the accent colour.
class PageDots final : public QWidget {
    Q_OBJECT
public:
    explicit PageDots(QWidget* parent = nullptr);
    void setCurrent(OnboardingModel::Page page);
    OnboardingModel::Page current() const noexcept { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingModel::Page m_current = OnboardingModel::Page::welcome;
};

} // namespace vf
