/*
 * Turns ssh's prompt and a set of environment variables into the texts and kind of one dialog, and
 * later turns what was typed into the reply. A prompt containing "(yes/no" is taken as a host-key
 * question; any other asks for a secret.
 */
#include "Askpass/AskpassPrompt.h"

#include <QRegularExpression>
#include <QStringList>

namespace vf {

namespace {

// A variable that is set but empty counts as missing and gets the fallback too.
QString variable(const std::map<std::string, std::string>& environment, const char* name, const char* fallback)
{
    const auto found = environment.find(name);
    const QString value = found == environment.end() ? QString() : QString::fromStdString(found->second);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// ssh's "ED25519 key fingerprint is SHA256:…." in the program's sentence; without such a line,
// ssh's lines less the question it asks of a terminal.
QString hostKeyText(const QString& prompt, const QString& sentence)
{
    // Multiline, so the sentence is found on any line of the prompt. The lazy second group leaves
    // the closing period out: "ED25519 key fingerprint is SHA256:abc." yields "ED25519" and
    // "SHA256:abc".
    static const QRegularExpression fingerprint(QStringLiteral("^(\\S+) key fingerprint is (\\S+?)\\.?\\s*$"),
                                                QRegularExpression::MultilineOption);
    // Both values go into one arg() call, which replaces %1 and %2 in a single pass, so a percent
    // sign in a captured value is not taken for a placeholder.
    if (const QRegularExpressionMatch found = fingerprint.match(prompt); found.hasMatch())
        return sentence.arg(found.captured(1), found.captured(2));
    QStringList kept;
    for (const QString& line : prompt.split(u'\n')) {
        if (!line.contains(QLatin1String("(yes/no")) && !line.trimmed().isEmpty())
            kept << line;
    }
    return kept.join(u'\n');
}

} // namespace

std::optional<AskpassPrompt> AskpassPrompt::make(const QString& prompt,
                                                 const std::map<std::string, std::string>& environment)
{
    const auto marker = environment.find("VELLFILES_ASKPASS");
    // Only the exact value "1" counts; "true" or an empty value gives no prompt.
    if (marker == environment.end() || marker->second != "1")
        return std::nullopt;
    AskpassPrompt asked;
    asked.prompt = prompt;
    asked.cancel = variable(environment, "VELLFILES_ASKPASS_CANCEL", "Cancel");
    // ssh's question about a key it has not seen: "… (yes/no/[fingerprint])?".
    if (prompt.contains(QLatin1String("(yes/no"))) {
        // Must be set in this branch, as kind otherwise stays at secret and the dialog would ask
        // for typed text.
        asked.kind = Kind::trust;
        asked.title = variable(environment, "VELLFILES_ASKPASS_TRUST_TITLE", "");
        asked.note = variable(environment, "VELLFILES_ASKPASS_TRUST_NOTE", "");
        asked.accept = variable(environment, "VELLFILES_ASKPASS_CONNECT", "Connect");
        asked.shown = hostKeyText(prompt, variable(environment, "VELLFILES_ASKPASS_FINGERPRINT",
                                                   "Its %1 key fingerprint is %2."));
    } else {
        asked.title = variable(environment, "VELLFILES_ASKPASS_LOGIN_TITLE", "");
        asked.accept = variable(environment, "VELLFILES_ASKPASS_LOGIN", "Log In");
        asked.shown = prompt;
    }
    return asked;
}

QString AskpassPrompt::answer(const QString& typed) const
{
    // Whatever was typed is ignored for a host key; accepting the dialog is itself the consent.
    return kind == Kind::trust ? QStringLiteral("yes") : typed;
}

} // namespace vf
