#include "Askpass/AskpassPrompt.h"

namespace vf {

namespace {

QString variable(const std::map<std::string, std::string>& environment, const char* name, const char* fallback)
{
    const auto found = environment.find(name);
    const QString value = found == environment.end() ? QString() : QString::fromStdString(found->second);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

} // namespace

std::optional<AskpassPrompt> AskpassPrompt::make(const QString& prompt,
                                                 const std::map<std::string, std::string>& environment)
{
    const auto marker = environment.find("VELLFILES_ASKPASS");
    if (marker == environment.end() || marker->second != "1")
        return std::nullopt;
    AskpassPrompt asked;
    asked.prompt = prompt;
    asked.cancel = variable(environment, "VELLFILES_ASKPASS_CANCEL", "Cancel");
    // ssh's question about a key it has not seen: "… (yes/no/[fingerprint])?".
    if (prompt.contains(QLatin1String("(yes/no"))) {
        asked.kind = Kind::trust;
        asked.title = variable(environment, "VELLFILES_ASKPASS_TRUST_TITLE", "");
        asked.note = variable(environment, "VELLFILES_ASKPASS_TRUST_NOTE", "");
        asked.accept = variable(environment, "VELLFILES_ASKPASS_CONNECT", "Connect");
    } else {
        asked.title = variable(environment, "VELLFILES_ASKPASS_LOGIN_TITLE", "");
        asked.accept = variable(environment, "VELLFILES_ASKPASS_LOGIN", "Log In");
    }
    return asked;
}

QString AskpassPrompt::answer(const QString& typed) const
{
    return kind == Kind::trust ? QStringLiteral("yes") : typed;
}

} // namespace vf
