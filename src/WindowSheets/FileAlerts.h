#pragma once

#include "FileOps/FileOps.h"
#include "Platform/Alert.h"
#include "Platform/URL.h"

#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace vf {

class Error;

// One alert listing the items for which an action on files failed. Main thread only.
namespace FileAlerts {

enum class FailedAction { delete_, putBack, open, download, removeDownload };

// An item and why the action failed on it (the error's text).
struct Failure {
    URL url;
    QString error;

    static Failure of(const URL& url, const Error& error);
};

// The titles: the item's name for one failure, the count for several.
QString message(FailedAction action, const QString& name);
QString message(FailedAction action, std::int64_t count);

// The alert: the title, and a line "name: reason" for each of the first five failures, then
// "and N more".
Alert alert(const std::vector<Failure>& failures, FailedAction action);

// Shows the alert: a sheet on the widget's window when it can take one, else modal for the
// whole program. Returns at once either way.
void report(const std::vector<Failure>& failures, FailedAction action, QWidget* window);

// An undo that stopped, with what it offers instead: the alert's first button asks the
// question, whose first button does the work. Returns at once.
void offerInstead(const QString& message, const QString& informativeText, FileOps::UndoInstead instead, QWidget* window);

} // namespace FileAlerts
} // namespace vf
