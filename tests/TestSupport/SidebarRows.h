/*
 * Finds a sidebar row by its section's id and its item's title, and clicks it through the view.
 * clickRow asks rowTitled for the model index, which asks section for the section. A miss travels
 * back as null, then an invalid index, then false.
 */
#pragma once

#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarViewController.h"

#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>

namespace vf::test {

// The sidebar's rows as a user finds and clicks them.
struct SidebarRows {
    static const SidebarSection* section(const SidebarViewController& sidebar, const QString& id)
    {
        for (const auto& section : sidebar.sections()) {
            if (section->id == id)
                return section.get();
        }
        return nullptr;
    }
    static QModelIndex rowTitled(const SidebarViewController& sidebar, const QString& id, const QString& title)
    {
        if (const SidebarSection* found = section(sidebar, id)) {
            for (const auto& item : found->items) {
                // The first match wins when two items of the section share a title.
                if (item->title == title)
                    return sidebar.model()->indexOf(item.get());
            }
        }
        return {};
    }
    // Clicks the row; false when there is no such row.
    static bool clickRow(SidebarViewController& sidebar, const QString& id, const QString& title)
    {
        const QModelIndex index = rowTitled(sidebar, id, title);
        if (!index.isValid())
            return false;
        // The click goes to viewport coordinates, so a row scrolled out of sight would be missed
        // without this.
        sidebar.outline()->scrollTo(index);
        QTest::mouseClick(sidebar.outline()->viewport(), Qt::LeftButton, {}, sidebar.outline()->visualRect(index).center());
        return true;
    }
};

} // namespace vf::test
