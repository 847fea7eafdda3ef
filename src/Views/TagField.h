#pragma once

#include "Platform/URL.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTextEdit>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class Error;
class TagStore;
class UndoManager;

// The token field in which the tags that all its files share are shown and edited, one token per
// tag. A finished token is one U+FFFC in the text, so typed text and tokens share one string.
// Completing a token with a comma or removing one writes the change to the files at once, as one
// undo step; a failure is shown and the field then shows what the files really carry.
class TagField final : public QTextEdit {
    Q_OBJECT
public:
    // The editing commands the owner is offered first.
    enum class Command { moveDown, moveUp, insertNewline, cancelOperation };
    struct Typed {
        QString text;
        int start = 0;
        int length = 0;
    };

    explicit TagField(TagStore& tags, QWidget* parent = nullptr);
    ~TagField() override;

    std::vector<URL> urls;
    QPointer<UndoManager> undo;
    std::function<std::shared_ptr<AlertWindow>()> errorWindow;
    std::function<void()> onTyping;
    std::function<void()> onEndEditing;
    std::function<bool(Command)> onCommand;

    // Shows the tags every file in `urls` has, in the first file's order and letter case.
    void reload();
    // Writes what changed since the last reload or commit; false when nothing did.
    bool commit(bool includingTyped);
    QStringList tokens(bool includingTyped) const;
    // The text being typed at the caret, while the field is edited.
    std::optional<Typed> typed() const;
    // Adds a finished token and writes it; a name with a comma is refused.
    void add(const QString& name);
    // The name a typed name is written under: a colour's shown name becomes its standard tag.
    static QString stored(const QString& name);
    // The finished tokens and, last, any unfinished text.
    QStringList objectValue() const;
    void setObjectValue(const QStringList& names);
    const QStringList& shown() const noexcept { return m_shown; }
    bool isEditing() const { return hasFocus(); }
    // The writes started and not yet finished.
    int pendingWrites() const noexcept { return *m_pending; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void textChanged();
    // Turns every run of text ended by a comma into a token.
    void tokenize();
    void insertToken(QTextCursor& cursor, const QString& name);
    void showFailure(const Error& error);
    static QCoro::Task<void> write(QPointer<TagField> self, TagStore* store, std::vector<URL> urls, QStringList adding,
                                   QSet<QString> removing, QPointer<UndoManager> undo, std::shared_ptr<int> pending);

    TagStore& m_tags;
    QStringList m_shown;
    bool m_changing = false;
    std::shared_ptr<int> m_pending = std::make_shared<int>(0);
};

} // namespace vf
