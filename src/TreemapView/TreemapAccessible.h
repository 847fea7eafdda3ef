#pragma once

#include <QAccessibleWidget>
#include <QPointer>

namespace vf {

class TreemapView;

// The map as a group whose children are its tiles.
class TreemapAccessible final : public QAccessibleWidget {
public:
    explicit TreemapAccessible(TreemapView* view);
    // Makes Qt ask this file for the interface of every TreemapView; once per process.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    TreemapView* treemap() const;
};

// One tile: a button labelled with its name, size with share and kind, pressed to open it.
class TreemapTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TreemapTileAccessible(TreemapView* view, std::size_t index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    std::size_t index() const noexcept { return m_index; }

private:
    QPointer<TreemapView> m_view;
    std::size_t m_index;
};

} // namespace vf
