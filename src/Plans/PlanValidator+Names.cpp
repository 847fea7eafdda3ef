/*
 * Judges proposed file names and finds mentions of a name in a request's text. nameProblem runs
 * its tests in a fixed order and gives back the message of the first that fails, or nothing for an
 * acceptable name. names searches without regard to case and takes a hit only when both of its
 * ends look like the edges of a mention. The disk is not read here.
 */
#include "Plans/PlanValidator.h"

#include "Platform/LosslessText.h"

#include <QCoreApplication>

namespace vf {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PlanValidator", text);
}

QString quoted(const QString& name)
{
    return u'\u201C' + name + u'\u201D';
}

bool isControl(char32_t scalar)
{
    return QChar::category(scalar) == QChar::Other_Control;
}

bool hasControl(const QString& name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name.at(i).unicode();
        if (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (isControl(scalar))
            return true;
    }
    return false;
}

bool opensMention(const QString& text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    return before.isSpace() || QStringView(u"\"'\u201C\u2018([<").contains(before);
}

// Slashes, dots and colons after the name are stepped over first: "Docs/." ends a mention of
// "Docs", while "Docs.old" does not, as a letter follows the dot.
bool closesMention(const QString& text, qsizetype at)
{
    while (at < text.size() && QStringView(u"/.:").contains(text.at(at)))
        ++at;
    if (at == text.size())
        return true;
    const QChar after = text.at(at);
    return after.isSpace() || QStringView(u",;!?)]>\"'\u201D\u2019").contains(after);
}

} // namespace

std::optional<QString> PlanValidator::nameProblem(const QString& name)
{
    if (name.isEmpty())
        return tr("The new name is empty");
    if (name == u"." || name == u"..")
        return tr("%1 isn\u2019t a valid name").arg(quoted(name));
    if (name.contains(u'/'))
        return tr("Names can\u2019t contain \u201C/\u201D");
    if (name.contains(u':'))
        return tr("Names can\u2019t contain \u201C:\u201D");
    if (hasControl(name))
        return tr("The name has invisible characters");
    if (name.startsWith(u'.'))
        return tr("Names starting with \u201C.\u201D are hidden");
    // Counted in stored bytes, not characters: 255 pass and 256 do not, so 128 letters of two
    // bytes each are too long.
    if (bytesOfLossless(name).size() >= 256)
        return tr("The name is too long");
    return std::nullopt;
}

bool PlanValidator::names(const QString& text, const QString& name)
{
    if (name.isEmpty())
        return false;
    // The search resumes one character after a rejected hit, so a later or overlapping one can
    // still count.
    for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive))
        if (opensMention(text, at) && closesMention(text, at + name.size()))
            return true;
    return false;
}

} // namespace vf
