#pragma once

#include "Browser/FileNode.h"
#include "Browser/NameField.h"
#include "Browser/PaneOutline.h"
#include "Platform/AlertWindow.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf::test {

// A window that records the alerts shown on it and keeps each sheet's response for the test to give.
class RecordingWindow final : public AlertWindow {
public:
    bool visible = true;
    // showSheet leaves this alone; a test sets it to play a window that is already busy with a
    // sheet.
    bool sheetAttached = false;
    std::vector<Alert> sheets;
    std::vector<Alert> modals;
    // showSheet appends to both lists, so responses[i] answers sheets[i] until a test clears just
    // one of them; after that, back() still pairs up.
    std::vector<Response> responses;

    bool isVisible() const override { return visible; }
    bool hasSheet() const override { return sheetAttached; }
    void showSheet(Alert alert, Response response) override
    {
        sheets.push_back(std::move(alert));
        responses.push_back(std::move(response));
    }
    void runModal(Alert alert) override { modals.push_back(std::move(alert)); }
};

// A name field that records how it was set up; "editor" stands for the active field editor.
class FakeNameField final : public NameField {
public:
    bool editable = false;
    bool selectable = false;
    bool background = false;
    bool editor = false;
    bool firstResponder = false;
    bool aborted = false;
    QString value;
    QObject* delegate = nullptr;
    std::optional<std::pair<int, int>> selection;

    void setEditable(bool on) override { editable = on; }
    void setSelectable(bool on) override { selectable = on; }
    void setDrawsBackground(bool on) override { background = on; }
    QString text() const override { return value; }
    void setText(const QString& text) override { value = text; }
    void setDelegate(QObject* d) override { delegate = d; }
    void makeFirstResponder() override
    {
        firstResponder = true;
        editor = true;
    }
    bool hasActiveEditor() const override { return editor; }
    void select(int start, int length) override { selection = std::make_pair(start, length); }
    void abortEditing() override
    {
        aborted = true;
        editor = false;
    }
};

// An outline with named columns (width, hidden) and rows of nodes.
class FakeOutline final : public PaneOutline {
public:
    struct Column {
        double width = 100;
        bool hidden = false;
    };
    std::map<QString, Column> columns;
    std::vector<const FileNode*> rows;

    // Nodes match by address, so an equal copy of a node in rows is not found.
    std::optional<int> row(const FileNode& node) const override
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == &node)
                return int(i);
        return std::nullopt;
    }
    std::optional<double> columnWidth(const QString& id) const override
    {
        const auto found = columns.find(id);
        if (found == columns.end())
            return std::nullopt;
        return found->second.width;
    }
    // operator[] adds a column that isn't there, so code that sets a width without asking
    // columnWidth first leaves an entry a test can find.
    void setColumnWidth(const QString& id, double width) override { columns[id].width = width; }
    void setColumnHidden(const QString& id, bool hidden) override { columns[id].hidden = hidden; }
};

} // namespace vf::test
