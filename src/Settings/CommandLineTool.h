#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace vf {

// The `vellfiles` command for the user: a link in ~/.local/bin to the copy of the program kept
// for it in <prefix>/libexec/vellfiles. It never asks for a password: where the folder is not
// writable it offers the administrator's command instead. Main thread only.
namespace CommandLineTool {

// The ending of a link that some copy of the program made.
inline constexpr char linkEnding[] = "/libexec/vellfiles/vellfiles";

struct Paths {
    std::string link;      // ~/.local/bin/vellfiles
    // <prefix>/libexec/vellfiles/vellfiles, itself a link to the program, so that the program
    // started through it still finds its helpers beside it.
    std::string target;
    std::string program;   // the running program
    QString searchPath;    // $PATH

    // This program's and this user's.
    static Paths current();
    std::string folder() const;
};

// What an installation came to, as its alert says it.
struct Outcome {
    enum class Kind { alreadyInstalled, installed, failed, another, needsAdministrator };
    Kind kind = Kind::failed;
    QString message;
    QString informative;
    // The command to copy; none when the target cannot be written as text.
    std::optional<QString> command;
};

// The target between single quotes, each quote inside it as '\''.
std::string shellForm(const std::string& path);
// The command an administrator runs to install it for everyone.
std::string administratorCommand(const std::string& target);
// Whether what stands at `path` may give way to the program's link: a link made by a copy of
// the program, or nothing at all.
bool mayReplace(const std::string& path);

// Installs the link; a failure keeps whatever stood there before.
Outcome perform(const Paths& paths);
// Installs and tells the user in an alert over `parent`, whose "Copy Command" puts the
// administrator's command on the clipboard.
void install(QWidget* parent, const Paths& paths = Paths::current());

} // namespace CommandLineTool

} // namespace vf
