#pragma once

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;

namespace vf {

// One item of a toolbar: a button, a group of segments or a view, known by its identifier. The
// toolbar draws it and follows its changes. Main thread only.
class ToolbarItem : public QObject {
    Q_OBJECT
public:
    // Items with a high priority are the last to go to the overflow menu.
    static constexpr int priorityHigh = 1000;
    static constexpr int priorityLow = -1000;

    explicit ToolbarItem(QString identifier, QObject* parent = nullptr);
    ~ToolbarItem() override;

    const QString& identifier() const noexcept { return m_identifier; }

    const QString& label() const noexcept { return m_label; }
    void setLabel(const QString& label);
    // The name in the customisation palette; the label when unset.
    QString paletteLabel() const { return m_paletteLabel.isEmpty() ? m_label : m_paletteLabel; }
    void setPaletteLabel(const QString& label);
    const QString& toolTip() const noexcept { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    // The symbol name of the image, kept for what it says rather than how it is drawn.
    const QString& symbol() const noexcept { return m_symbol; }
    const QIcon& image() const noexcept { return m_image; }
    void setImage(const QString& symbol, const QIcon& image);

    bool isEnabled() const noexcept { return m_enabled; }
    void setEnabled(bool enabled);
    // A hidden item keeps its place without showing.
    bool isHidden() const noexcept { return m_hidden; }
    void setHidden(bool hidden);
    int visibilityPriority() const noexcept { return m_visibilityPriority; }
    void setVisibilityPriority(int priority) { m_visibilityPriority = priority; }

    // The command an item sends when it is one the toolbar made itself (empty for the others).
    const QByteArray& action() const noexcept { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    // What a press does.
    std::function<void(ToolbarItem&)> onActivate;
    // Presses the item as the user would: nothing while it is disabled.
    void activate();

    // A view shown instead of a button; the item owns it while the view stays inside the
    // toolbar's frame for the item (whoever takes it out before the item leaves keeps it).
    QWidget* view() const noexcept { return m_view; }
    void setView(QWidget* view);

Q_SIGNALS:
    void changed();

private:
    QString m_identifier;
    QString m_label;
    QString m_paletteLabel;
    QString m_toolTip;
    QString m_symbol;
    QIcon m_image;
    bool m_enabled = true;
    bool m_hidden = false;
    int m_visibilityPriority = 0;
    QByteArray m_action;
    QPointer<QWidget> m_view;
};

// A row of segments of which one is selected, shown as one item.
class ToolbarItemGroup final : public ToolbarItem {
    Q_OBJECT
public:
    struct Segment {
        QString label;
        QString toolTip;
        QString symbol;
        QIcon image;
        bool enabled = true;
    };

    ToolbarItemGroup(QString identifier, std::vector<Segment> segments, QObject* parent = nullptr);

    const std::vector<Segment>& segments() const noexcept { return m_segments; }
    int subitemCount() const noexcept { return int(m_segments.size()); }
    // -1: none selected.
    int selectedIndex() const noexcept { return m_selectedIndex; }
    void setSelectedIndex(int index);
    bool isSegmentEnabled(int index) const;
    void setSegmentEnabled(int index, bool enabled);
    // A segment chosen as the user would: nothing for a disabled group or segment; the group's
    // action runs after the selection moved.
    void choose(int index);

private:
    std::vector<Segment> m_segments;
    int m_selectedIndex = -1;
};

// A search field as an item.
class SearchToolbarItem final : public ToolbarItem {
    Q_OBJECT
public:
    explicit SearchToolbarItem(QString identifier, QObject* parent = nullptr);

    QLineEdit* searchField() const;
    int preferredWidth() const noexcept { return m_preferredWidth; }
    void setPreferredWidth(int width);

private:
    int m_preferredWidth = 200;
};

} // namespace vf
