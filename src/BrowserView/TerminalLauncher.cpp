/*
 * Turns a desktop entry into a running, detached terminal. execOf finds the Exec line and undoes
 * the escapes of entry values, execArguments splits the result into words under its own quoting
 * rules, and launch starts them in the folder. The two kinds of escape are separate layers, so
 * they must be undone in this order.
 */
#include "BrowserView/TerminalLauncher.h"

#include <QFile>
#include <QStandardPaths>

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vf::TerminalLauncher {

// Walks the text once and ends a word at each unquoted space or tab. For example, foo --title "a
// b" %U gives the three words foo, --title and a b: the quotes keep the space, and the field code
// adds nothing.
std::optional<QStringList> execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty word from no word: a pair of quotes with nothing between them still gives an
    // argument, while repeated spaces give none.
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the quoted part. Outside quotes a backslash is kept like any other character.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            started = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
            // Field codes stand for files, URLs, icons and names: a terminal gets none of them.
            const QChar code = exec[++i];
            if (code == QLatin1Char('%')) {
                current += code;
                started = true;
            }
        } else {
            current += c;
            started = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (started)
        arguments << current;
    if (arguments.isEmpty())
        return std::nullopt;
    return arguments;
}

// Desktop entry values escape "\s", "\n", "\t", "\r" and "\\".
static QString unescaped(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

std::optional<QString> execOf(const URL& desktopFile)
{
    QFile file(QString::fromStdString(desktopFile.path()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(65536)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header turns this off again, so an Exec line in a later group is not
            // taken.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // The prefix test also lets longer keys through, so the key is compared whole, with
            // spaces around the equals sign allowed.
            if (equals > 0 && line.left(equals).trimmed() == QLatin1String("Exec"))
                return unescaped(line.mid(equals + 1).trimmed());
        }
    }
    return std::nullopt;
}

bool launch(const QStringList& arguments, const URL& folder)
{
    if (arguments.isEmpty())
        return false;
    // execv does not search PATH, so the name is resolved here, and an unknown program fails
    // before any fork.
    const QString program = QStandardPaths::findExecutable(arguments.front());
    if (program.isEmpty())
        return false;
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<std::string> strings {program.toStdString()};
    for (qsizetype i = 1; i < arguments.size(); ++i)
        strings.push_back(arguments[i].toStdString());
    std::vector<char*> argv;
    // These pointers refer into the strings, so the vector must not grow or change from here on.
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string directory = folder.path();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The grandchild runs the terminal, so nothing is left for us to reap.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (::chdir(directory.c_str()) != 0)
                ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated so that the child is still reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child exits with 0 only when the second fork worked, so true means that the grandchild
    // was made.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vf::TerminalLauncher
