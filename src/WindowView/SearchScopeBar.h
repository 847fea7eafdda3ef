#pragma once

#include "ThemeView/ThemeAccessoryView.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QToolButton;

namespace vf {

// The bar above a window's panes while the active pane shows a search: where it looks
// (everywhere or the folder it started from), whether names match case, the runner's one-line
// summary, the filters and saving the search. It holds no search state: the window sets what the
// controls show and acts on the callbacks. Main thread only.
class ElidedLabel;

class SearchScopeBar final : public ThemeAccessoryView {
public:
    explicit SearchScopeBar(QWidget* parent = nullptr);

    std::function<void(bool everywhere)> onScopeChange;
    std::function<void()> onSave;
    std::function<void(bool matchCase)> onMatchCase;
    std::function<void(QWidget* anchor)> onFilters;

    // Segment 1 names the folder in quotes; `everywhere` selects segment 0.
    void setFolderName(const QString& name);
    void setEverywhere(bool everywhere);
    bool isEverywhere() const;
    void setMatchCase(bool on);
    // The owner's choice; a bar too narrow for it hides the checkbox too.
    void setMatchCaseHidden(bool hidden);
    void setSummary(const QString& text);
    QString summary() const;

    QToolButton* everywhereSegment() const noexcept { return m_everywhere; }
    QToolButton* folderSegment() const noexcept { return m_folder; }
    QCheckBox* matchCase() const noexcept { return m_matchCase; }
    ElidedLabel* summaryLabel() const noexcept { return m_summary; }
    QToolButton* saveButton() const noexcept { return m_save; }
    QToolButton* filtersButton() const noexcept { return m_filters; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    // The width every control but the summary needs, with or without the checkbox.
    int neededWidth(bool withMatchCase) const;

    QButtonGroup* m_scope;
    QToolButton* m_everywhere;
    QToolButton* m_folder;
    QCheckBox* m_matchCase;
    ElidedLabel* m_summary;
    QToolButton* m_filters;
    QToolButton* m_save;
    QString m_summaryText;
    bool m_matchCaseHidden = false;
};

} // namespace vf
