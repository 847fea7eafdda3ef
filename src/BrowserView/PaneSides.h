#pragma once

#include "Browser/PaneHost.h"
#include "Browser/PaneOutline.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

namespace vf {

// A pane's list as the pane model reads its rows and changes its columns. Main thread only.
class ListOutline final : public PaneOutline {
public:
    ListOutline(const ListingModel& model, QPointer<FileOutlineView> outline) : m_model(model), m_outline(outline) {}

    // Rows count from the top of the list, children of expanded folders included.
    std::optional<int> row(const FileNode& node) const override
    {
        if (!m_outline)
            return std::nullopt;
        const QModelIndex index = m_model.indexOf(&node);
        if (!index.isValid())
            return std::nullopt;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
            if (!m_outline->isExpanded(parent))
                return std::nullopt;
        }
        // Rows have one height, so the row's place in the content tells its number.
        const QRect rect = m_outline->visualRect(index);
        if (rect.height() <= 0)
            return std::nullopt;
        return (rect.top() + m_outline->verticalScrollBar()->value()) / rect.height();
    }

    std::optional<double> columnWidth(const QString& identifier) const override
    {
        const int column = ListColumns::indexOf(identifier);
        if (column < 0 || !m_outline)
            return std::nullopt;
        return m_outline->header()->sectionSize(column);
    }

    void setColumnWidth(const QString& identifier, double width) override
    {
        const int column = ListColumns::indexOf(identifier);
        if (column >= 0 && m_outline)
            m_outline->header()->resizeSection(column, int(width));
    }

    void setColumnHidden(const QString& identifier, bool hidden) override
    {
        const int column = ListColumns::indexOf(identifier);
        if (column >= 0 && m_outline)
            m_outline->header()->setSectionHidden(column, hidden);
    }

private:
    const ListingModel& m_model;
    QPointer<FileOutlineView> m_outline;
};

} // namespace vf
