#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace vf {

// What ssh asks the helper and how the window puts it, from ssh's prompt (its one argument) and
// the texts the program hands over in the environment.
struct AskpassPrompt {
    enum class Kind { secret, trust };
    Kind kind = Kind::secret;
    QString title;
    // ssh's own words: the host-key question with its fingerprint, or "Enter passphrase for key
    // '…': ".
    QString prompt;
    // What the window says, as plain text: for a host key the program's sentence with the key's
    // kind and fingerprint (ssh's lines without its "(yes/no/[fingerprint])" question when they
    // hold none); otherwise the prompt.
    QString shown;
    QString note;
    QString accept;
    QString cancel;

    // None unless VELLFILES_ASKPASS is "1": the helper answers only starts made by the program.
    static std::optional<AskpassPrompt> make(const QString& prompt, const std::map<std::string, std::string>& environment);
    // What is printed for ssh when the user accepts: the typed secret, or "yes" for a host key.
    QString answer(const QString& typed) const;
};

} // namespace vf
