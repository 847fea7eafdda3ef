#pragma once

#include <QLineEdit>

#include <functional>
#include <string>

namespace vf {

// Edits an item's name in place. It ends once: Return or losing the focus commits, Escape or its
// owner's cancel does not; a name of only white space commits nothing.
class InlineRenameField final : public QLineEdit {
    Q_OBJECT
public:
    InlineRenameField(const QString& name, bool isFolder, bool centered, QWidget* parent = nullptr);

    // UTF-16 units selected when editing starts: the name without its extension, a folder's whole name.
    int baseLength() const noexcept { return m_baseLength; }
    void selectBase();
    void cancel();
    void finish();
    bool isFinished() const noexcept { return m_finished; }

    std::function<void(const QString& name)> onCommit;
    // Commits as a rename of the item named `original`: the untouched text renames nothing, since a
    // name that is not UTF-8 shows escaped and taking the escapes literally would rename the file
    // to its shown form.
    void commitsRenameOf(const std::string& original, std::function<void(const std::string& name)> rename);
    std::function<void()> onEnd;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int m_baseLength = 0;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace vf
