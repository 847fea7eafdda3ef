#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace vf {

// The branch pill after a repository's crumb. Until git status is read there is no model, and a
// pill without a model takes no room and is never shown.
class GitBranchPill final : public QWidget {
    Q_OBJECT
public:
    struct Model {
        QString branch;
        friend bool operator==(const Model&, const Model&) = default;
    };

    static constexpr int fixedHeight = 22;

    explicit GitBranchPill(QWidget* parent = nullptr);

    const std::optional<Model>& model() const noexcept { return m_model; }
    void setModel(std::optional<Model> model);

    QSize sizeHint() const override;

private:
    std::optional<Model> m_model;
};

} // namespace vf
