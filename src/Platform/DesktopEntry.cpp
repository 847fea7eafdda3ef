/*
 * Turns the text of a desktop entry file into a DesktopEntry and its Exec line into argument
 * lists, then starts those as detached programs without a shell. Text passes from readText()
 * through entryValues(), which keeps raw values, to parse(), which picks the locale's keys and
 * undoes the escapes. commands() then splits the Exec value into words and expands its field codes
 * for the given files. ApplicationLaunch::open() passes each resulting list to start(), which
 * finds the program and reports whether it could be executed. Failures come back as an empty
 * optional or false, so a caller learns that a step failed but not why.
 */
#include "Platform/DesktopEntry.h"

#include "Platform/FileDescriptor.h"
#include "Platform/SmallFile.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to execve, so a started program inherits this process's environment.
extern char** environ;

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcEntries, "vellfiles.entries")

// Real entry files are a few KiB; anything larger is not read.
constexpr off_t kLargestEntryFile = 256 * 1024;

// The string escapes of entry values; an unknown escape is kept as written.
QString unescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        // The pair is consumed together, so an escaped backslash followed by n gives a backslash
        // and an n, not a line break.
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default:
            out += c;
            out += next;
        }
    }
    return out;
}

// Splits a raw value at semicolons, where "\;" is a literal one: "a\;b;c;" gives "a;b" and "c".
// Blank items are dropped. It must get the raw value, as it undoes the other escapes itself, item
// by item.
QStringList list(const QString& raw)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'\\' && i + 1 < raw.size() && raw[i + 1] == u';') {
            current += u';';
            ++i;
        } else if (raw[i] == u';') {
            // Trimmed before unescaping, so a space written as "\s" at an item's edge survives.
            if (!current.trimmed().isEmpty())
                items << unescape(current.trimmed());
            current.clear();
        } else {
            current += raw[i];
        }
    }
    // The last item counts also without a closing semicolon.
    if (!current.trimmed().isEmpty())
        items << unescape(current.trimmed());
    return items;
}

// The locale keys to try, most specific first, then the plain key.
QStringList localeSuffixes(const QString& locale)
{
    // The parts are cut off from the back: "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", and
    // splits into "de" and "DE". The result is "de_DE@euro", "de_DE", "de@euro", "de" and the
    // empty suffix.
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    QString language = rest;
    QString country;
    if (const qsizetype underscore = rest.indexOf(u'_'); underscore >= 0) {
        language = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    QStringList suffixes;
    // "C.UTF-8" ends here too, as its encoding is already cut off; only the plain key is tried.
    if (language.isEmpty() || language == u"C" || language == u"POSIX")
        return {QString()};
    if (!country.isEmpty() && !modifier.isEmpty())
        suffixes << language + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        suffixes << language + u'_' + country;
    if (!modifier.isEmpty())
        suffixes << language + u'@' + modifier;
    // The empty suffix stands for the key without brackets, which localized() in parse() reads as
    // its last resort.
    suffixes << language << QString();
    return suffixes;
}

// The letters commands() accepts after a percent sign; any other one makes the whole Exec line
// invalid. Some are accepted only to expand to nothing, such as d, n and v.
bool isFieldLetter(QChar c)
{
    return QStringView(u"fFuUickdDnNvm%").contains(c);
}

std::string bytes(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A local file is passed as a path unless a URI is asked for. Any other URL goes as an encoded URL
// even for "%f" and "%F".
std::string argumentFor(const URL& file, bool uri)
{
    if (!uri && file.isFileURL())
        return file.path();
    return file.toQUrl().toEncoded().toStdString();
}

} // namespace

// The first variable that is set and not empty decides, so an empty LC_ALL does not hide LANG.
QString DesktopEntry::currentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("C");
}

namespace {

// The keys of the first "[Desktop Entry]" group, each with its first value; none without the group.
std::optional<QHash<QString, QString>> entryValues(QByteArrayView text)
{
    QHash<QString, QString> values;
    bool inEntry = false;
    bool seenEntry = false;
    for (const QByteArray& raw : text.toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Groups before the entry's own are passed over. Once inside it, the next header of any
        // name ends the reading, so the keys of a later group such as "[Desktop Action new]" never
        // mix with the entry's.
        if (line.startsWith('[')) {
            // Only the first group of that name counts.
            if (seenEntry && inEntry)
                break;
            inEntry = line == "[Desktop Entry]";
            seenEntry = seenEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        // A line without an equals sign, or with nothing before it, is skipped and does not spoil
        // the file.
        if (equals <= 0)
            continue;
        // The key keeps its locale part, as in "Name[de]". The value stays escaped, since list()
        // has to see "\;" before the escapes are undone.
        const QString key = QString::fromUtf8(line.left(equals).trimmed());
        if (!values.contains(key))
            values.insert(key, QString::fromUtf8(line.mid(equals + 1).trimmed()));
    }
    if (!seenEntry)
        return std::nullopt;
    return values;
}

} // namespace

// Looks at the Type alone, so it is also true for entries that parse() refuses, such as one
// without a Name.
bool DesktopEntry::declaresApplication(QByteArrayView text)
{
    const std::optional<QHash<QString, QString>> values = entryValues(text);
    return values && values->value(QStringLiteral("Type")) == u"Application";
}

std::optional<DesktopEntry> DesktopEntry::parse(QByteArrayView text, const QString& locale)
{
    const std::optional<QHash<QString, QString>> read = entryValues(text);
    if (!read)
        return std::nullopt;
    const QHash<QString, QString>& values = *read;
    if (values.value(QStringLiteral("Type")) != u"Application")
        return std::nullopt;
    // The most specific key present wins, even with an empty value. For "de_DE" the order is
    // "Name[de_DE]", "Name[de]", "Name".
    const auto localized = [&](const QString& key) {
        for (const QString& suffix : localeSuffixes(locale)) {
            const QString full = suffix.isEmpty() ? key : key + u'[' + suffix + u']';
            if (const auto found = values.constFind(full); found != values.constEnd())
                return unescape(*found);
        }
        return QString();
    };
    // Only the exact word "true" sets a flag; "True", "1" or a missing key leave it off.
    const auto flag = [&](const char* key) { return values.value(QLatin1String(key)) == u"true"; };

    DesktopEntry entry;
    entry.hidden = flag("Hidden");
    entry.noDisplay = flag("NoDisplay");
    entry.terminal = flag("Terminal");
    entry.name = localized(QStringLiteral("Name"));
    entry.icon = localized(QStringLiteral("Icon"));
    entry.exec = unescape(values.value(QStringLiteral("Exec")));
    entry.tryExec = unescape(values.value(QStringLiteral("TryExec")));
    entry.workingDirectory = unescape(values.value(QStringLiteral("Path")));
    entry.mimeTypes = list(values.value(QStringLiteral("MimeType")));
    entry.onlyShowIn = list(values.value(QStringLiteral("OnlyShowIn")));
    entry.notShowIn = list(values.value(QStringLiteral("NotShowIn")));
    entry.categories = list(values.value(QStringLiteral("Categories")));
    entry.flatpak = values.value(QStringLiteral("X-Flatpak"));
    // A hidden entry stands for a deleted one: it is kept only to hide entries of that name.
    if (entry.hidden)
        return entry;
    // Expanding the line for no files is a trial run: it finds bad quoting, bad field codes and a
    // missing program now, and not at launch.
    if (entry.exec.isEmpty() || entry.name.isEmpty() || !entry.commands({}))
        return std::nullopt;
    return entry;
}

// A missing file is passed over silently and any other failure is logged; the caller gets an empty
// result for both.
std::optional<QByteArray> DesktopEntry::readText(const std::string& path)
{
    std::expected<QByteArray, SmallFile::Failure> text = SmallFile::read(path, kLargestEntryFile, SmallFile::Links::follow);
    if (!text) {
        if (text.error().reason != SmallFile::Failure::Reason::missing)
            qCWarning(lcEntries) << "Skipped the desktop entry" << QString::fromLocal8Bit(path) << "("
                                 << text.error().description() << ")";
        return std::nullopt;
    }
    return std::move(*text);
}

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path)
{
    const std::optional<QByteArray> text = readText(path);
    if (!text)
        return std::nullopt;
    std::optional<DesktopEntry> entry = parse(*text, currentLocale());
    // parse() knows only the text, so the path is set here; commands() puts it in place of "%k".
    if (entry)
        entry->file = path;
    return entry;
}

// Gives nothing for a malformed line and an empty list for a blank one. Quotes may start or end
// within a word: a"b c"d is the one word "ab cd", marked as quoted as a whole, which commands()
// needs to refuse field codes in it.
std::optional<std::vector<DesktopEntry::Word>> DesktopEntry::splitExec(const QString& exec)
{
    std::vector<Word> words;
    Word word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'\\') {
                // Inside quotes a backslash may only precede a quote, backtick, dollar or
                // backslash. parse() has already undone the value's own escapes, so four
                // backslashes in the file arrive as two and give one here.
                if (i + 1 == exec.size() || !QStringView(u"\"`$\\").contains(exec[i + 1]))
                    return std::nullopt;
                word.text += exec[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                word.text += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord)
                words.push_back(std::exchange(word, Word {}));
            inWord = false;
        } else if (c == u'"') {
            inQuotes = true;
            inWord = true;
            word.quoted = true;
        } else if (c == u'\'' || c == u'`' || c == u'$' || c == u'\\') {
            // Meaningful only to a shell, which is never used.
            return std::nullopt;
        } else {
            word.text += c;
            inWord = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Gives one argument list per process to start. For two files a and b, "app %f" gives "app a" and
// "app b", while "app %F" and plain "app" both give "app a b". Any error refuses the whole line,
// so a caller never gets part of the lists.
std::optional<std::vector<std::vector<std::string>>> DesktopEntry::commands(const std::vector<URL>& files) const
{
    const std::optional<std::vector<Word>> words = splitExec(exec);
    if (!words || words->empty())
        return std::nullopt;
    // First pass: which file code the line has, and whether the line is well formed.
    QChar fileCode;
    for (const Word& word : *words) {
        for (qsizetype i = 0; i < word.text.size(); ++i) {
            if (word.text[i] != u'%')
                continue;
            if (i + 1 == word.text.size() || !isFieldLetter(word.text[i + 1]))
                return std::nullopt;
            // Steps over the letter as well, so "%%f" is read as a percent sign followed by f, not
            // as a file code.
            const QChar code = word.text[++i];
            if (code == u'%')
                continue;
            // A field code inside quotes may end up in a shell's command string.
            if (word.quoted)
                return std::nullopt;
            // One file code at most; even the same one twice is refused.
            if (QStringView(u"fFuU").contains(code)) {
                if (!fileCode.isNull())
                    return std::nullopt;
                fileCode = code;
            }
            // These codes can become several arguments or none, so they must be the whole word:
            // "--files=%F" is refused.
            if ((code == u'F' || code == u'U' || code == u'i') && word.text.size() != 2)
                return std::nullopt;
        }
    }
    const bool perFile = fileCode == u'f' || fileCode == u'u';
    std::vector<std::vector<URL>> groups;
    // With no files there is still one group, an empty one, so the program is started without a
    // file.
    if (perFile && files.size() > 1) {
        for (const URL& file : files)
            groups.push_back({file});
    } else {
        groups.push_back(files);
    }
    std::vector<std::vector<std::string>> lines;
    for (const std::vector<URL>& group : groups) {
        std::vector<std::string> line;
        for (const Word& word : *words) {
            // Comparing the text is enough: the first pass refused these codes in quoted words.
            if (word.text == u"%F" || word.text == u"%U") {
                for (const URL& file : group)
                    line.push_back(argumentFor(file, word.text == u"%U"));
                continue;
            }
            // Becomes two arguments, or none when the entry has no icon.
            if (word.text == u"%i") {
                if (!icon.isEmpty()) {
                    line.push_back("--icon");
                    line.push_back(bytes(icon));
                }
                continue;
            }
            std::string argument;
            bool onlyDropped = true;   // the word was nothing but codes that expand to nothing
            for (qsizetype i = 0; i < word.text.size(); ++i) {
                const QChar c = word.text[i];
                if (c != u'%' || word.quoted) {
                    if (c == u'%' && word.quoted)
                        ++i;   // "%%" inside quotes, the only code allowed there
                    argument += bytes(QString(c));
                    onlyDropped = false;
                    continue;
                }
                const QChar code = word.text[++i];
                switch (code.unicode()) {
                case '%': argument += '%'; onlyDropped = false; break;
                case 'f':
                case 'u':
                    if (!group.empty()) {
                        argument += argumentFor(group.front(), code == u'u');
                        onlyDropped = false;
                    }
                    break;
                case 'c': argument += bytes(name); onlyDropped = false; break;
                case 'k': argument += file; onlyDropped = false; break;
                default: break;   // deprecated codes expand to nothing
                }
            }
            // Without files, "%f" alone leaves no argument, while "--open=%f" still passes
            // "--open=".
            if (!onlyDropped || !argument.empty())
                line.push_back(std::move(argument));
        }
        if (fileCode.isNull()) {
            for (const URL& file : group)
                line.push_back(argumentFor(file, false));
        }
        // The first argument names the program. An Exec of just "%f" expanded for no files has
        // none and is refused.
        if (line.empty() || line.front().empty())
            return std::nullopt;
        lines.push_back(std::move(line));
    }
    return lines;
}

// NotShowIn wins when both lists name a current desktop. With no desktops given, an entry that has
// an OnlyShowIn list is not shown and any other is.
bool DesktopEntry::showsIn(const QStringList& desktops) const
{
    const auto named = [&desktops](const QStringList& names) {
        for (const QString& desktop : desktops) {
            if (names.contains(desktop, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    if (!onlyShowIn.isEmpty() && !named(onlyShowIn))
        return false;
    return !named(notShowIn);
}

namespace ApplicationLaunch {

std::optional<std::string> resolve(const std::string& program)
{
    // The default applies only when PATH is unset; an empty PATH is searched as it is and finds
    // nothing.
    const char* path = std::getenv("PATH");
    return resolve(program, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::optional<std::string> resolve(const std::string& program, const std::string& search)
{
    if (program.empty())
        return std::nullopt;
    // stat follows links, so a link to a program counts; a folder does not, although its execute
    // bit may be set.
    const auto runnable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name with a slash is a path already and is never looked up in the search list.
    if (program.find('/') != std::string::npos)
        return runnable(program) ? std::optional(program) : std::nullopt;
    std::size_t begin = 0;
    while (begin <= search.size()) {
        // A missing colon is turned into the string's size. With npos itself, begin would wrap
        // around to 0 below and the loop would start over. For "/usr/bin:/bin" the parts are 0 to
        // 8 and 9 to 13, then begin is 14 and the loop ends.
        const std::size_t end = std::min(search.find(':', begin), search.size());
        const std::string folder = search.substr(begin, end - begin);
        // An empty part of PATH would mean the current folder: never searched.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + program;
            if (runnable(candidate))
                return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

// Waits until the program has replaced the forked process or failed to, so true means that exec
// succeeded, not that the program goes on running.
bool start(const std::vector<std::string>& argv, const std::string& workingDirectory)
{
    if (argv.empty())
        return false;
    const std::optional<std::string> program = resolve(argv.front());
    if (!program)
        return false;
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<char*> arguments;
    // The pointers refer to the strings in argv, so nothing may change those before the exec.
    // execve does not write to them; the cast only meets its signature.
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const char* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    // Close-on-exec makes success visible: a successful exec closes the last write end, and the
    // parent reads the end of the pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process leaves at once, so the application belongs to no one here.
        ::close(report[0]);
        ::setsid();
        // The middle process is the only one to be reaped here; the grandchild passes to init or a
        // subreaper, which reaps it later.
        const pid_t grandchild = ::fork();
        // The exit status tells the parent whether the second fork worked. _exit runs none of the
        // parent's exit handlers and flushes none of its copied buffers.
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        // A working folder that cannot be entered counts as a failed start and is reported like a
        // failed exec.
        if (folder && ::chdir(folder) != 0) {
            const int failure = errno;
            (void)!::write(report[1], &failure, sizeof failure);
            ::_exit(127);
        }
        // What is left open without close-on-exec; the report pipe closes on exec by itself.
        const unsigned kept = unsigned(report[1]);
        // The pipe must stay open to carry an exec failure. With it at 7, this closes 3 to 6 and
        // the next call everything from 8 up; at 3 nothing lies between, and the range 3 to 2
        // would be invalid.
        if (kept > 3)
            ::syscall(SYS_close_range, 3U, kept - 1, 0U);
        ::syscall(SYS_close_range, kept + 1, ~0U, 0U);
        ::execve(program->c_str(), arguments.data(), environ);
        // Reached only when execve failed, as it does not return otherwise.
        const int failure = errno;
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Waits only for the middle process, which exits right after its fork; a signal merely repeats
    // the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The report pipe closes on exec; an errno arrives only when exec failed.
    int failure = 0;
    ssize_t got = 0;
    do {
        // Blocks until the grandchild has executed the program or given up. The end of the pipe
        // can only arrive because the parent closed its own write end before.
        got = ::read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Both checks are needed: if the second fork failed, nobody wrote an errno and got is 0 as
    // well, and only the exit status of 1 shows it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

// Starts one process per argument list and is true only when all of them started. A line that
// cannot be expanded starts nothing.
bool open(const DesktopEntry& entry, const std::vector<URL>& files)
{
    const auto lines = entry.commands(files);
    if (!lines)
        return false;
    bool started = true;
    // start() stands before the &&, so a failed one does not keep the remaining files from being
    // opened.
    for (const std::vector<std::string>& line : *lines)
        started = start(line, bytes(entry.workingDirectory)) && started;
    return started;
}

} // namespace ApplicationLaunch
} // namespace vf
