#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <optional>

namespace vf {

// What the welcome sheet shows: the page, the direction of the last page change and whether
// full access is known to be on. Signals fire only on a real change. Main thread only.
class OnboardingModel final : public QObject {
    Q_OBJECT
public:
    enum class Page { welcome, features, privacy, access };
    static constexpr std::array<Page, 4> allPages {Page::welcome, Page::features, Page::privacy, Page::access};
    static std::optional<Page> next(Page page);
    static std::optional<Page> previous(Page page);

    using QObject::QObject;

    Page page() const noexcept { return m_page; }
    bool forward() const noexcept { return m_forward; }
    bool granted() const noexcept { return m_granted; }
    void setGranted(bool granted);

    // Moves to the page; `forward` says whether it comes after the current one.
    void go(Page to);

    // Ends the onboarding; the sheet's controller sets it.
    std::function<void()> finish = [] {};

Q_SIGNALS:
    void pageChanged();
    void forwardChanged();
    void grantedChanged();

private:
    Page m_page = Page::welcome;
    bool m_forward = true;
    bool m_granted = false;
};

} // namespace vf
