/*
 * Edits the tags shared by a set of files as chips inside a text document and writes each change
 * to the tag store. An edit reaches textChanged, which turns comma-ended runs into tokens and
 * commits the difference between them and m_shown, the list last loaded or written. The write is a
 * coroutine that may outlive the widget; once it succeeds, the field reloads unless it is being
 * edited. While m_changing is set, the field's own edits of the document start no further commit.
 */
#include "Views/TagField.h"

#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Tags/FinderTag.h"
#include "Tags/TagStore.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextObjectInterface>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vf {
namespace {

// Both ids are offset from the ranges Qt leaves to applications, so neither collides with a
// built-in object type or property.
constexpr int tokenFormat = QTextFormat::UserObject + 7;
constexpr int tokenName = QTextFormat::UserProperty + 7;
constexpr QChar objectCharacter(0xFFFC);

// Key for matching tokens against m_shown, so "Work" and "work" count as one tag.
QString lowered(const QString& name)
{
    return name.toLower();
}

QStringList loweredAll(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << lowered(name);
    return out;
}

// A standard tag's token shows the user's name of its colour.
QString displayString(const QString& name)
{
    // Measuring and drawing go through this lookup, while the token's property keeps the name it
    // was inserted with, which is what gets read back and written.
    for (const FinderTag& tag : FinderTag::standard())
        if (tag.name.compare(name, Qt::CaseInsensitive) == 0)
            return tag.shownName();
    return name;
}

// Draws a finished token as a rounded chip with its shown name.
class TokenObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        const QFontMetricsF metrics(format.toCharFormat().font());
        // The extra 14 leaves room for the round ends: drawObject insets the chip by 1 on each
        // side and centres the text, so a name 30 wide gets a rectangle of 44, a chip of 42 and 6
        // free on either side.
        return {metrics.horizontalAdvance(displayString(format.property(tokenName).toString())) + 14,
                metrics.height() + 2};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        const QString text = displayString(format.property(tokenName).toString());
        // The colours follow the widget being painted on; any other paint device gets the default
        // palette.
        const QPalette palette = painter->device() && dynamic_cast<QWidget*>(painter->device())
                                     ? static_cast<QWidget*>(painter->device())->palette()
                                     : QPalette();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        const QRectF box = rect.adjusted(1, 1, -1, -1);
        chip.addRoundedRect(box, box.height() / 2, box.height() / 2);
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.25f);
        painter->fillPath(chip, fill);
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(box, Qt::AlignCenter, text);
        painter->restore();
    }
};

} // namespace

TagField::TagField(TagStore& tags, QWidget* parent) : QTextEdit(parent), m_tags(tags)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is taken from sizeHint, so whatever changes the document's height has to call
    // updateGeometry or the layout keeps the old one.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlaceholderText(tr("Add Tags", "Placeholder of the tag field"));
    setAccessibleName(tr("Tags", "Finder tags (accessibility label or caption)"));
    QFont small = font();
    small.setPointSizeF(12);
    setFont(small);
    // The document layout calls this handler to measure and draw characters whose format has the
    // tokenFormat object type. The field owns it as its parent.
    document()->documentLayout()->registerHandler(tokenFormat, new TokenObject(this));
    connect(this, &QTextEdit::textChanged, this, &TagField::textChanged);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    // The store's loads show here unless the user has typed or changed something since the last
    // load: a field opened while its files' tags were being read again would stay empty otherwise.
    m_tags.notifications().observe(
        QLatin1String(TagStore::tagsLoaded), this,
        [this](const Notification&) {
            if (!urls.empty() && (!isEditing() || objectValue() == m_shown))
                reload();
        },
        &m_tags);
}

TagField::~TagField() = default;

QSize TagField::sizeHint() const
{
    // Rounds up so the last line is not cut off. With a frame of 1, a document 40.2 high gives 41
    // + 2 = 43, while one of 16.4 gives 19 and is raised to 24.
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    return {QTextEdit::sizeHint().width(), std::max(24, height)};
}

void TagField::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // A new width can wrap the tokens onto more or fewer lines, which changes the height sizeHint
    // reports.
    updateGeometry();
}

QStringList TagField::objectValue() const
{
    // Walks the document in order, collecting plain text in run until a token, a comma or the end
    // of the block closes it. Blank runs are dropped, so a token Red followed by " work " yields
    // Red, work.
    QStringList values;
    QString run;
    const auto endRun = [&] {
        if (const QString trimmed = run.trimmed(); !trimmed.isEmpty())
            values << trimmed;
        run.clear();
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == tokenFormat) {
                endRun();
                // Neighbouring characters with equal formats form one fragment, so two adjacent
                // tokens of the same name arrive as a single fragment of length 2 and must be
                // counted separately.
                for (int i = 0; i < fragment.length(); ++i)
                    values << format.property(tokenName).toString();
                continue;
            }
            for (const QChar c : fragment.text()) {
                if (c == u',' || c == objectCharacter)
                    endRun();
                else
                    run += c;
            }
        }
        endRun();
    }
    return values;
}

void TagField::setObjectValue(const QStringList& names)
{
    // Clearing and inserting both emit textChanged; with the flag up they are not mistaken for the
    // user's edits. The previous value is put back instead of false, so a nested call does not end
    // an outer one's protection.
    const bool was = std::exchange(m_changing, true);
    clear();
    QTextCursor cursor(document());
    for (const QString& name : names)
        insertToken(cursor, name);
    m_changing = was;
    updateGeometry();
}

void TagField::insertToken(QTextCursor& cursor, const QString& name)
{
    QTextCharFormat format;
    format.setObjectType(tokenFormat);
    format.setProperty(tokenName, name);
    // The token carries the field's font because TokenObject measures the name with the font in
    // this format.
    format.setFont(font());
    cursor.insertText(QString(objectCharacter), format);
    // Text inserted next through this cursor must not inherit the token's object type, or
    // objectValue would read it as more tokens.
    cursor.setCharFormat(QTextCharFormat());
}

// Widens from the caret in both directions to the nearest token or comma. In a document of one
// token followed by "work", a caret at 3 gives start 1 and length 4. Empty when the field has no
// focus.
std::optional<TagField::Typed> TagField::typed() const
{
    if (!hasFocus())
        return std::nullopt;
    const QString text = document()->toRawText();
    const int caret = std::clamp(textCursor().selectionStart(), 0, int(text.size()));
    int start = caret;
    while (start > 0 && text[start - 1] != objectCharacter && text[start - 1] != u',')
        --start;
    int end = caret;
    while (end < text.size() && text[end] != objectCharacter && text[end] != u',')
        ++end;
    // The text is trimmed but start and length cover the untrimmed run, so a caller replacing that
    // range also removes the surrounding spaces.
    return Typed {text.mid(start, end - start).trimmed(), start, end - start};
}

QString TagField::stored(const QString& name)
{
    const QString cleaned = TagStore::clean(name);
    // Matches against the shown name of each standard tag, ignoring case, so a translated colour
    // name is written under the tag's own name. Other names are returned as TagStore::clean gives
    // them.
    for (const FinderTag& tag : FinderTag::standard())
        if (tag.shownName().compare(cleaned, Qt::CaseInsensitive) == 0)
            return tag.name;
    return cleaned;
}

QStringList TagField::tokens(bool includingTyped) const
{
    QStringList values = objectValue();
    if (!includingTyped) {
        // Without focus typed() has no value, so nothing is taken out and any unfinished text
        // counts as a value even when includingTyped is false.
        if (const std::optional<Typed> now = typed(); now && !now->text.isEmpty()) {
            // Searches from the end and removes one match, so a finished token with the same name
            // as the text being typed still counts.
            for (qsizetype i = values.size() - 1; i >= 0; --i) {
                if (values[i].trimmed() == now->text) {
                    values.removeAt(i);
                    break;
                }
            }
        }
    }
    QStringList out;
    for (const QString& value : values) {
        // An existing tag keeps the letter case it has on the files.
        const auto same = std::find_if(m_shown.begin(), m_shown.end(),
                                       [&](const QString& s) { return lowered(s) == lowered(value); });
        const QString name = same != m_shown.end() ? *same : stored(value);
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

void TagField::reload()
{
    QStringList shared;
    if (!urls.empty()) {
        // Stays empty until the first file is read, which tells "no file yet" apart from "nothing
        // in common". The first file's tags seed the set and later files can just shrink it.
        std::optional<QSet<QString>> common;
        std::vector<FinderTag> first;
        for (const URL& url : urls) {
            const std::vector<FinderTag> tags = m_tags.tags(url);
            if (!common)
                first = tags;
            QSet<QString> names;
            for (const FinderTag& tag : tags)
                names.insert(lowered(tag.name));
            common = common ? common->intersect(names) : names;
        }
        for (const FinderTag& tag : first)
            if (common->contains(lowered(tag.name)))
                shared << tag.name;
    }
    // Both the baseline and the document have to match. Rewriting the document needlessly would
    // reset the caret, and a matching baseline alone would leave unfinished text standing.
    if (shared == m_shown && objectValue() == shared)
        return;
    m_shown = shared;
    setObjectValue(shared);
}

bool TagField::commit(bool includingTyped)
{
    // Example: with Red and Work shown and the tokens now Red, Home, home, the call adds Home,
    // removes work and keeps Red, Home as the new baseline.
    const QStringList now = tokens(includingTyped);
    QSet<QString> before;
    for (const QString& name : m_shown)
        before.insert(lowered(name));
    QSet<QString> after;
    for (const QString& name : now)
        after.insert(lowered(name));
    QStringList added;
    for (const QString& name : now)
        if (!before.contains(lowered(name)) && !loweredAll(added).contains(lowered(name)))
            added << name;
    const QSet<QString> removed = QSet<QString>(before).subtract(after);
    if (added.isEmpty() && removed.isEmpty())
        return false;
    QStringList kept;
    for (const QString& name : now)
        if (!loweredAll(kept).contains(lowered(name)))
            kept << name;
    // The baseline moves on before the write has finished, so the next edit is compared with this
    // state and does not send the same change again.
    m_shown = kept;
    // Counted here and taken back at the end of write. The counter is shared, so it stays valid if
    // the field is destroyed in between.
    ++*m_pending;
    spawn(write(QPointer<TagField>(this), &m_tags, urls, added, removed, undo, m_pending), "TagField.commit");
    return true;
}

// Static and given its arguments by value, so the coroutine holds its own copies across
// suspensions. The field is reachable just through self, which has to be tested again after each
// co_await. The store is a plain pointer and must outlive the write.
QCoro::Task<void> TagField::write(QPointer<TagField> self, TagStore* store, std::vector<URL> urls, QStringList adding,
                                  QSet<QString> removing, QPointer<UndoManager> undo, std::shared_ptr<int> pending)
{
    // C++ does not allow co_await inside a catch block, so the handlers record the failure and the
    // waiting is done below them.
    std::optional<QString> failure;
    try {
        co_await store->update(std::move(urls), std::move(adding), std::move(removing), undo.data());
    } catch (const TagStore::Failure& error) {
        if (self)
            self->showFailure(error);
        failure = error.message();
    } catch (const Error& error) {
        if (self)
            self->showFailure(error);
        failure = error.message();
    }
    if (self && failure) {
        // The tokens go back to what the files really carry, even while typing: the store forgot
        // the changed files, so their tags are read again first.
        self->reload();
        co_await store->settled();
        if (self)
            self->reload();
    } else if (self && !self->isEditing()) {
        // Skipped while the field is being edited, since a reload would replace the document and
        // drop the text being typed.
        self->reload();
    }
    --*pending;
}

void TagField::showFailure(const Error& error)
{
    Alert alert {error.message(), {}, {}};
    if (const auto* failed = dynamic_cast<const TagStore::Failure*>(&error))
        alert.informativeText = failed->failureReason();
    // Without a window from the owner no alert appears; the caller still puts the tokens back.
    const std::shared_ptr<AlertWindow> window = errorWindow ? errorWindow() : nullptr;
    if (!window)
        return;
    // A sheet needs a visible window that has none yet; otherwise the alert runs modally.
    if (window->isVisible() && !window->hasSheet())
        window->showSheet(alert, [](int) {});
    else
        window->runModal(alert);
}

void TagField::add(const QString& name)
{
    if (name.contains(u','))
        return;
    // With focus, the name replaces the unfinished text at the caret: picking Work after typing
    // "wo" puts "Work," in its place, and the comma makes textChanged turn it into a token. With
    // nothing typed, it goes at the end.
    if (const std::optional<Typed> now = typed()) {
        QTextCursor cursor(document());
        if (!now->text.isEmpty()) {
            cursor.setPosition(now->start);
            cursor.setPosition(now->start + now->length, QTextCursor::KeepAnchor);
        } else {
            cursor.movePosition(QTextCursor::End);
        }
        cursor.insertText(name + u',');
        setTextCursor(cursor);
        commit(true);
        updateGeometry();
        return;
    }
    // Without focus the whole list is rebuilt. setObjectValue keeps textChanged quiet, so the
    // commit below is what writes the name.
    setObjectValue(tokens(true) << name);
    commit(true);
    updateGeometry();
}

void TagField::tokenize()
{
    const bool was = std::exchange(m_changing, true);
    for (;;) {
        // Read afresh on each pass because the replacement shifts the positions. Each pass removes
        // one comma, so the loop ends.
        const QString text = document()->toRawText();
        const qsizetype comma = text.indexOf(u',');
        if (comma < 0)
            break;
        qsizetype start = comma;
        while (start > 0 && text[start - 1] != objectCharacter)
            --start;
        // For "a, b" the run "a" becomes a token and " b" stays as unfinished text. A comma with
        // nothing before it is simply deleted.
        const QString name = text.mid(start, comma - start).trimmed();
        QTextCursor cursor(document());
        cursor.setPosition(int(start));
        cursor.setPosition(int(comma + 1), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (!name.isEmpty())
            insertToken(cursor, name);
        if (hasFocus())
            setTextCursor(cursor);
    }
    m_changing = was;
}

void TagField::textChanged()
{
    if (m_changing)
        return;
    tokenize();
    updateGeometry();
    // The text at the caret is left out, so a half-typed name is not written at every key press.
    if (loweredAll(tokens(false)) != loweredAll(m_shown))
        commit(false);
    if (onTyping)
        onTyping();
}

void TagField::keyPressEvent(QKeyEvent* event)
{
    std::optional<Command> command;
    switch (event->key()) {
    case Qt::Key_Down:
        command = Command::moveDown;
        break;
    case Qt::Key_Up:
        command = Command::moveUp;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        command = Command::insertNewline;
        break;
    case Qt::Key_Escape:
        command = Command::cancelOperation;
        break;
    default:
        break;
    }
    // A true result means the owner has used the key, and the field's own handling is skipped.
    if (command && onCommand && onCommand(*command)) {
        event->accept();
        return;
    }
    // Return completes the typed text as a token; a field of tags holds no line breaks.
    if (command == Command::insertNewline) {
        // The comma triggers textChanged, which makes the token and commits it, so Return and a
        // typed comma take the same path.
        if (const std::optional<Typed> now = typed(); now && !now->text.isEmpty())
            textCursor().insertText(QStringLiteral(","));
        event->accept();
        return;
    }
    if (command == Command::cancelOperation) {
        // An ignored key event goes on to the parent widget, which can then act on Escape.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool TagField::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void TagField::insertFromMimeData(const QMimeData* source)
{
    // Pasted lines are one run of text; commas in it still split tokens.
    QString text = source->text();
    // A pasted object character is blanked too, because typed() and tokenize() treat that
    // character as the edge of a token.
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(objectCharacter, u' ');
    textCursor().insertText(text);
}

void TagField::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    QPointer<TagField> self(this);
    // Deferred to the event loop so the caret moves after the event that brought the focus, such
    // as a click that places it, is done.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (self->hasFocus())
            self->moveCursor(QTextCursor::End);
        if (self->onTyping)
            self->onTyping();
    });
}

void TagField::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A popup such as a context menu takes the focus just for a while, so editing is not ended and
    // unfinished text stays.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    commit(true);
    // Also clears text that changed nothing: "red" typed beside a token Red adds no tag, and with
    // Red still on the files the reload leaves one token.
    reload();
    if (onEndEditing)
        onEndEditing();
}

} // namespace vf

#include "TagField.moc"
