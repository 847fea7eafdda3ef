#pragma once

#include "Files/FileInfoEditing.h"
#include "Platform/URL.h"

#include <QColor>
#include <QComboBox>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

class QLabel;
class QWidget;

namespace vf {

class AlertWindow;
class ChosenFile;

// An item pinned against swaps for the inspector's editing cards, or the errno of pinning it.
struct InfoEditorPinning {
    std::shared_ptr<ChosenFile> file;
    int error = 0;
};

// Owner and group names by number: the directory service is asked once per number. Any thread.
class InfoEditorNames {
public:
    FileInfoEditing::Names names(std::uint32_t uid, std::uint32_t gid);

private:
    std::mutex m_lock;
    std::map<std::uint32_t, QString> m_users;
    std::map<std::uint32_t, QString> m_groups;
};

// What the cards of the editor ask of it. Main thread.
class InfoEditorHost {
public:
    virtual ~InfoEditorHost() = default;
    virtual const std::optional<URL>& shownURL() const = 0;
    virtual bool isShownLoaded() const = 0;
    virtual bool isShownFolder() const = 0;
    // The window its confirmations are shown on, if any.
    virtual std::shared_ptr<AlertWindow> confirmationWindow() const = 0;
    // The lock of the shown item changed or was read again: what may be edited follows it.
    virtual void lockShown(bool owns) = 0;
    // The item's status could not be read after a change: all facts are read again.
    virtual void readAgain() = 0;
};

// A pop-up of the inspector's cards. It asks for the width of its longest choice but gives way to
// a narrow column, shortening the shown choice with "…": at its full width it would widen the column past the inspector and clip every card.
class InfoEditorChoice : public QComboBox {
public:
    using QComboBox::QComboBox;

    QSize minimumSizeHint() const override;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
};

namespace InfoEditorParts {

// A hidden, wrapping plain-text label in the error colour for a card's failures.
QLabel* messageLabel();
// Sizes relative to the platform's own, which is the other platform's 12 points.
void setPoints(QWidget& widget, double points);
void setForeground(QWidget& widget, const QColor& colour);
QColor errorColour(const QWidget& widget);
QColor secondaryColour(const QWidget& widget);
// No error: the label is emptied and hidden; an error shows "Couldn’t change that: " and it.
void finish(const std::optional<QString>& error, QLabel& label);
QString posixText(int code);
QString text(const char* source, const char* comment = nullptr);
// The status of a pinned item through its verified parent, or of the path when pinning failed.
std::optional<struct statx> statusOf(const InfoEditorPinning& item, const URL& url);

} // namespace InfoEditorParts

} // namespace vf
