#pragma once

#include "Platform/URL.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;

namespace vf {

// The value of a Where row: the item's folder as one clickable line of icon, name and location.
// Rich text is built only from escaped pieces, so any name shows its own characters. Main thread.
class InspectorLocationView final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // `shownAs` names the line; `folder` gives its icon.
    InspectorLocationView(const URL& folder, const URL& shownAs, const std::optional<QString>& name,
                          const std::optional<QString>& location, bool locationLeadsHere, Action action,
                          QWidget* parent = nullptr);
    ~InspectorLocationView() override;

    // The line as rich text with bidi isolates around its pieces, and as plain text.
    static QString text(const QString& name, const QString& location, bool leadsHere);
    static QString plainText(const QString& name, const QString& location, bool leadsHere);

    const URL& folder() const noexcept { return m_folder; }
    const URL& path() const noexcept { return m_path; }
    const std::optional<QString>& shownName() const noexcept { return m_shownName; }
    const QString& locationText() const noexcept { return m_locationText; }
    bool locationLeadsHere() const noexcept { return m_locationLeadsHere; }
    QString labelText() const;
    bool sameLine(const InspectorLocationView& other) const;
    void setAction(Action action) { m_action = std::move(action); }
    Action takeAction() { return std::exchange(m_action, {}); }
    void press();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPath();

    Action m_action;
    URL m_folder;
    URL m_path;
    std::optional<QString> m_shownName;
    QString m_nameText;
    QString m_locationText;
    bool m_locationLeadsHere;
    QLabel* m_icon;
    QLabel* m_label;
};

// A two-column grid of row titles and value widgets. Setting rows whose titles and value kinds
// did not change updates the shown values in place: no rebuild, no layout churn, and a selection
// in a value survives. Main thread.
class InspectorRows final : public QWidget {
    Q_OBJECT
public:
    using Row = std::pair<QString, QWidget*>;

    explicit InspectorRows(QWidget* parent = nullptr);
    ~InspectorRows() override;

    // Takes ownership of the value widgets; those not shown after an in-place update are deleted.
    void set(const std::vector<Row>& rows);
    void setText(const std::vector<std::pair<QString, QString>>& rows);
    // A wrapping, selectable plain-text value label.
    static QLabel* text(const QString& text);

    const std::vector<Row>& shown() const noexcept { return m_shown; }
    QGridLayout* grid() const noexcept { return m_grid; }

    static constexpr int titleWidth = 74;

private:
    bool updateInPlace(const std::vector<Row>& rows);

    QGridLayout* m_grid;
    std::vector<Row> m_shown;
    std::vector<QLabel*> m_titles;
};

} // namespace vf
