#pragma once

#include "Window/SearchFilterDraft.h"
#include "WindowView/SearchFilterContext.h"

#include <QFrame>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace vf {

// The filter editor: a popup below the scope bar's Filters… button with the search's kind,
// extensions, size, date modified and download origin. Apply writes the changed values into the
// search's text and runs it in the pane it was opened for; values that do not validate keep it
// open with the problem named. Clicking outside closes it like Cancel. Main thread only.
class SearchFiltersController final : public QFrame {
public:
    SearchFiltersController(const QString& query, SearchFilterContext context, QWidget* parent = nullptr);

    // Shows the editor below `anchor`, its left edges aligned.
    void showBelow(QWidget* anchor);

    const SearchFilterDraft& draft() const noexcept { return m_draft; }
    const SearchFilterContext& context() const noexcept { return m_context; }
    QComboBox* kind() const noexcept { return m_kind; }
    // Extensions, size, date modified, download origin.
    const std::array<QComboBox*, 4>& fields() const noexcept { return m_fields; }
    QLabel* problem() const noexcept { return m_problem; }
    QPushButton* cancelButton() const noexcept { return m_cancel; }
    QPushButton* applyButton() const noexcept { return m_apply; }

    void applyClicked();
    void cancelClicked();

    static QString problemText();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();

    SearchFilterDraft m_draft;
    SearchFilterContext m_context;
    QComboBox* m_kind = nullptr;
    std::array<QComboBox*, 4> m_fields {};
    QLabel* m_problem = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
};

} // namespace vf
