#pragma once

#include "Prefs/PreviewViewMode.h"
#include "Previewing/PreviewAction.h"
#include "Previewing/PreviewListing.h"
#include "Previews/PreviewDocumentSearch.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace vf {

class PreviewCommandTarget;

// The bar above the panel's browser: list or icons, Back for the icon grid, the filter (a find
// field while a single document is previewed), the icon size, Open, Show in VellFiles and the
// Actions menu. It keeps nothing of the browser but what it shows: every gesture goes out through
// a callback, and the browser pushes its state back. Main thread only.
class PreviewControls final : public QWidget {
    Q_OBJECT
public:
    using Target = std::shared_ptr<const PreviewCommandTarget>;
    static constexpr int minimumIconSize = 32;
    static constexpr int maximumIconSize = 256;
    static constexpr int startIconSize = 80;
    // Below this width the icon grid's bar drops Show in VellFiles.
    static constexpr int narrowWidth = 800;

    explicit PreviewControls(QWidget* parent = nullptr);
    ~PreviewControls() override;

    // A missing callback makes its control do nothing; a missing canPerform offers no action.
    std::function<void(PreviewViewMode)> onMode;
    std::function<void(double)> onIconSize;
    std::function<void()> onBack;
    std::function<bool(PreviewAction, const PreviewCommandTarget&)> canPerform;
    std::function<void(PreviewAction, const PreviewCommandTarget&)> onAction;
    // Return (false) or Shift+Return (true) in the find field.
    std::function<void(bool backwards)> onFindNext;
    std::function<void(const QString&)> onQuery;
    std::function<void(PreviewListing::Key)> onOrder;

    // What the buttons and the Actions menu act on from now; none disables them.
    void update(Target target);
    using QWidget::update;
    const Target& target() const noexcept { return m_target; }
    // The field finds in the previewed document (`document`) or filters the list.
    void configureSearch(bool document, bool enabled, PreviewSearchScope scope);
    bool searchesDocument() const noexcept { return m_searchesDocument; }
    // A new menu of the four actions and Sort By, for the list's and grid's context menus; the
    // caller owns it.
    QMenu* actionMenu();

    void setIcons(bool icons);
    bool icons() const noexcept { return m_icons; }
    void setOrder(PreviewListing::Order order) { m_order = order; }
    PreviewListing::Order order() const noexcept { return m_order; }
    // Puts the switch on a mode without telling onMode.
    void setMode(PreviewViewMode mode);
    // Moves the slider without telling onIconSize.
    void setIconSize(double size);

    // Carries out the action at a tag for `carried`, else the current target, while it is still
    // offered. A tag above 3 does nothing.
    void run(int tag, const Target& carried = nullptr);
    // The slider moved; a value that is not finite goes nowhere.
    void sizeChanged(double value);

    QLineEdit* search() const noexcept { return m_search; }
    QPushButton* openButton() const noexcept { return m_openButton; }
    QPushButton* showButton() const noexcept { return m_showButton; }
    QToolButton* more() const noexcept { return m_more; }
    QWidget* modeControl() const noexcept { return m_modeControl; }
    QAbstractButton* modeButton(PreviewViewMode mode) const;
    QSlider* sizeSlider() const noexcept { return m_sizeSlider; }
    QToolButton* backButton() const noexcept { return m_backButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void modeChanged(int index);
    void chooseSort(PreviewListing::Key key);
    void fillMenu(QMenu& menu);
    void addActionItems(QMenu& menu);
    void addSortItem(QMenu& menu);
    bool offers(PreviewAction action, const Target& target) const;
    void placeShowButton();

    QLineEdit* m_search;
    QPushButton* m_openButton;
    QPushButton* m_showButton;
    QToolButton* m_more;
    QWidget* m_modeControl;
    QButtonGroup* m_modes;
    QSlider* m_sizeSlider;
    QToolButton* m_backButton;
    Target m_target;
    PreviewListing::Order m_order;
    bool m_icons = false;
    bool m_searchesDocument = false;
};

} // namespace vf
