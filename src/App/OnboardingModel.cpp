/*
 * Holds the current onboarding page, the direction of travel and the granted flag, and signals
 * only real changes.
 */
#include "App/OnboardingModel.h"

namespace vf {

std::optional<OnboardingModel::Page> OnboardingModel::next(Page page)
{
    if (page == Page::access)
        return std::nullopt;
    // Stepping by number relies on the pages having consecutive values.
    return Page(int(page) + 1);
}

std::optional<OnboardingModel::Page> OnboardingModel::previous(Page page)
{
    if (page == Page::welcome)
        return std::nullopt;
    return Page(int(page) - 1);
}

void OnboardingModel::setGranted(bool granted)
{
    if (m_granted == granted)
        return;
    m_granted = granted;
    Q_EMIT grantedChanged();
}

void OnboardingModel::go(Page to)
{
    // The direction is updated before the page, so listeners to pageChanged() already see it.
    const bool forward = int(to) > int(m_page);
    if (forward != m_forward) {
        m_forward = forward;
        Q_EMIT forwardChanged();
    }
    if (to != m_page) {
        m_page = to;
        Q_EMIT pageChanged();
    }
}

} // namespace vf
