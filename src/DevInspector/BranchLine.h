#pragma once

#include "Dev/ProjectInfo.h"

#include <QFont>
#include <QWidget>

namespace vf {

// The git card's first line: the branch (or the commit of a detached head, after a symbol),
// then how far it is ahead of and behind its upstream and the operation in progress. The
// counts and the badge keep their width; the name takes what is left. Main thread.
class BranchLine final : public QWidget {
    Q_OBJECT
public:
    explicit BranchLine(const ProjectGitSummary& git, QWidget* parent = nullptr);

    const ProjectGitSummary& git() const noexcept { return m_git; }
    // "↑3 ↓2", "↓2" or empty.
    QString countsText() const;
    // The operation in upper case, or empty.
    QString badgeText() const;
    QFont nameFont() const;

    struct Layout {
        double nameX = 0;
        double nameWidth = 0;   // never below 0
        QString shownName;      // cut in the middle to that width
    };
    Layout layout(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont countsFont() const;
    QFont badgeFont() const;
    double reservedWidth() const;

    ProjectGitSummary m_git;
};

} // namespace vf
