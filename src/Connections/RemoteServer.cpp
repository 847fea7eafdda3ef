/*
 * Checks, parses, prints and stores the records of saved servers, and builds the ssh command lines
 * for them. Typed text goes through sftp, which splits it and returns a record only if validate
 * finds no problem, while fromJSON checks JSON types alone and leaves the contents to validate.
 * The isValid functions each judge one field and share the scalar helpers at the top. The ssh
 * builders run no checks of their own on host, user and port, so a record should have passed
 * validate before it reaches them.
 */
#include "Connections/RemoteServer.h"

#include "Support/PercentDecoding.h"
#include "Support/ShellQuote.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cmath>
#include <limits>

namespace vf {

namespace {

// Counts what a reader sees as characters, so a letter followed by a combining accent is one.
// toNextBoundary gives -1 at the end, and at once for empty text, which counts as 0.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The format category takes in invisible characters such as zero-width joiners and text direction
// overrides, which could make a name look like another.
bool isControl(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isWhitespace(char32_t c)
{
    // Line feed to carriage return and U+0085 have the control category, not a separator one, so
    // they are tested by number.
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph || (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

bool isASCIIAlphanumeric(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for empty text, so callers that need something there must check for it themselves. Testing
// whole scalars keeps a character outside the basic plane from being judged as two surrogates.
template<class Test>
bool allScalars(const QString& text, Test test)
{
    for (char32_t c : text.toUcs4()) {
        if (!test(c))
            return false;
    }
    return true;
}

QString trimmed(const QString& text)
{
    const QList<uint> scalars = text.toUcs4();
    qsizetype start = 0;
    qsizetype end = scalars.size();
    while (start < end && isWhitespace(scalars[start]))
        ++start;
    while (end > start && isWhitespace(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + start), end - start);
}

// Percent escapes taken as UTF-8 bytes; none for a malformed escape or bytes that are not UTF-8.
std::optional<QString> percentDecodedText(const QString& text)
{
    const std::optional<std::string> bytes = percentDecoded(text.toStdString());
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes an error instead of something
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

// A decimal integer with an optional sign; -1 for anything else or one past 64 bits.
std::int64_t portValue(const QString& text)
{
    bool ok = false;
    QString digits = text;
    if (digits.startsWith(u'+'))
        digits.remove(0, 1);
    // toLongLong skips surrounding spaces, so the digits are checked first. A lone "-" passes this
    // check, having nothing after the sign, and then fails in the conversion.
    if (digits.isEmpty() || !allScalars(digits.startsWith(u'-') ? digits.mid(1) : digits,
                                        [](char32_t c) { return c >= '0' && c <= '9'; }))
        return -1;
    const qlonglong value = digits.toLongLong(&ok);
    return ok ? value : -1;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

bool RemoteServer::isValidID(const QString& text)
{
    const QUuid parsed = QUuid::fromString(text);
    // Comparing with the text made anew accepts just one spelling: lower-case or braced forms
    // parse but do not match, and the null UUID is refused.
    return !parsed.isNull() && uuidText(parsed) == text;
}

QString RemoteServer::uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString RemoteServer::newUUIDText()
{
    return uuidText(QUuid::createUuid());
}

bool RemoteServer::isValidHost(const QString& text)
{
    // A leading hyphen is refused because the host becomes a word on the ssh command line, where
    // it could be read as an option.
    if (text.isEmpty() || characterCount(text) > 253 || text.startsWith(u'-'))
        return false;
    // The colon admits IPv6 addresses and the percent sign their zone, as in "fe80::1%eth0".
    return allScalars(text, [](char32_t c) {
        return isASCIIAlphanumeric(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
    });
}

bool RemoteServer::isValidUser(const QString& text)
{
    if (text.isEmpty() || characterCount(text) > 128 || text.startsWith(u'-'))
        return false;
    // These characters have a meaning in an address or in a shell. Letters outside ASCII stay
    // allowed.
    static const std::u32string forbidden = U"@:/\\'\"`$;|&<>(){}[]*?!#~";
    return allScalars(text, [](char32_t c) {
        return !isWhitespace(c) && !isControl(c) && forbidden.find(c) == std::u32string::npos;
    });
}

bool RemoteServer::isValidPath(const QString& text)
{
    // Empty text is a valid path here. Line breaks are controls and therefore refused.
    return characterCount(text) <= 4096 && allScalars(text, [](char32_t c) { return !isControl(c); });
}

bool RemoteServer::isValidBucket(const QString& text)
{
    const qsizetype count = characterCount(text);
    // The lower bound also guarantees that front and back below have a character to read.
    if (count < 3 || count > 63 || text.contains(QStringLiteral("..")))
        return false;
    // Dots and hyphens may stand inside but not at the ends: "my-bucket.1" passes, "-bucket" and
    // "bucket." do not.
    const auto edge = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    if (!edge(text.front()) || !edge(text.back()))
        return false;
    return allScalars(text, [](char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

bool RemoteServer::isValidRegion(const QString& text)
{
    const qsizetype count = characterCount(text);
    return count >= 1 && count <= 40
        && allScalars(text, [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool RemoteServer::isValidAccessKey(const QString& text)
{
    const qsizetype count = characterCount(text);
    return count >= 8 && count <= 128 && allScalars(text, isASCIIAlphanumeric);
}

QString RemoteServer::message(Problem problem)
{
    switch (problem) {
    case Problem::host:
        return QCoreApplication::translate("RemoteServer", "That isn’t a server name or address.");
    case Problem::user:
        return QCoreApplication::translate("RemoteServer", "That user name has characters a login can’t.");
    case Problem::port:
        return QCoreApplication::translate("RemoteServer", "The port has to be a number from 1 to 65535.");
    case Problem::path:
        return QCoreApplication::translate("RemoteServer", "That folder path has characters a path can’t.");
    case Problem::bucket:
        return QCoreApplication::translate(
            "RemoteServer", "That isn’t a bucket name (3–63 lowercase letters, numbers, dots and hyphens).");
    case Problem::region:
        return QCoreApplication::translate("RemoteServer", "That isn’t a region (like us-east-1).");
    case Problem::accessKey:
        return QCoreApplication::translate("RemoteServer", "That isn’t an access key ID.");
    }
    // Reached only with a value outside the enumeration, since each named problem returns above.
    return {};
}

// Reports the first problem in the order of the checks, so a record with a bad host and a bad port
// gives host. User, port and path may be absent; bucket, region and access key are required for S3
// and not looked at for SFTP. The id and the name are not checked.
std::optional<RemoteServer::Problem> RemoteServer::validate() const
{
    if (!isValidHost(host))
        return Problem::host;
    if (user && !isValidUser(*user))
        return Problem::user;
    if (port && (*port < 1 || *port > 65535))
        return Problem::port;
    if (path && !isValidPath(*path))
        return Problem::path;
    if (kind == Kind::s3) {
        if (!bucket || !isValidBucket(*bucket))
            return Problem::bucket;
        if (!region || !isValidRegion(*region))
            return Problem::region;
        if (!accessKeyID || !isValidAccessKey(*accessKeyID))
            return Problem::accessKey;
    }
    return std::nullopt;
}

QString RemoteServer::address() const
{
    if (kind == Kind::s3) {
        QString text = QStringLiteral("s3://") + bucket.value_or(QString());
        if (!host.isEmpty())
            text += QStringLiteral(" (") + host + u')';
        return text;
    }
    QString text = QStringLiteral("sftp://");
    if (user && !user->isEmpty())
        text += *user + u'@';
    // Without brackets the colons of an IPv6 address would run into the one before the port.
    text += host.contains(u':') ? u'[' + host + u']' : host;
    if (port)
        text += u':' + QString::number(*port);
    if (path && !path->isEmpty())
        text += path->startsWith(u'/') ? *path : u'/' + *path;
    return text;
}

std::expected<RemoteServer, RemoteServer::Problem> RemoteServer::sftp(const QString& typed)
{
    QString rest = trimmed(typed);
    if (rest.left(7).toLower() == QStringLiteral("sftp://"))
        rest.remove(0, 7);
    else if (rest.left(6).toLower() == QStringLiteral("ssh://"))
        rest.remove(0, 6);

    std::optional<QString> path;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        const QString raw = rest.mid(slash);
        // A path that cannot be decoded is kept as typed, so a folder such as "/100%" can be
        // entered without escaping.
        path = percentDecodedText(raw).value_or(raw);
        rest.truncate(slash);
    }
    std::optional<QString> user;
    // Splitting at the last "@" leaves an extra one in the user: "a@b@box" gives user "a@b", which
    // isValidUser refuses, and not a host of "b@box".
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        user = percentDecodedText(rest.left(at));
        rest.remove(0, at + 1);
    }

    QString host;
    std::optional<std::int64_t> port;
    const qsizetype close = rest.indexOf(u']');
    if (rest.startsWith(u'[') && close >= 0) {
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(u':'))
            port = portValue(after.mid(1));
    } else if (rest.count(u':') == 1) {
        // Exactly one colon means a port follows. With more, the text is taken whole as a bare
        // IPv6 address. "box:" has an empty port, which portValue turns into -1 and validate
        // reports as a port problem.
        const qsizetype colon = rest.indexOf(u':');
        host = rest.left(colon);
        port = portValue(rest.mid(colon + 1));
    } else {
        host = rest;
    }
    // A lone slash is treated as no path, so "box/" and "box" give the same record apart from the
    // id.
    if (path == QStringLiteral("/"))
        path.reset();
    // An empty user, as in "@box", is dropped here because validate would refuse it.
    if (user && user->isEmpty())
        user.reset();

    RemoteServer server;
    server.id = newUUIDText();
    server.kind = Kind::sftp;
    server.name = host;
    server.host = host;
    server.user = user;
    server.port = port;
    server.path = path;
    if (const auto problem = server.validate())
        return std::unexpected(*problem);
    return server;
}

// Compares the fields that decide where and as whom a connection is made. Host names ignore case,
// and an absent pathStyle equals false. Changes to the name, kind, path or access key ID do not
// count.
bool RemoteServer::reachesSomewhereElse(const RemoteServer& other) const
{
    return host.toLower() != other.host.toLower() || user != other.user || port != other.port
        || bucket != other.bucket || region != other.region
        || pathStyle.value_or(false) != other.pathStyle.value_or(false);
}

std::vector<std::string> RemoteServer::sshArguments() const
{
    std::vector<std::string> arguments;
    // The forwarding options override what the user's ssh configuration may turn on. With a probe
    // every 15 seconds and 3 allowed to go unanswered, ssh gives up on a silent server after about
    // 45 seconds.
    for (const char* option : {"ForwardAgent=no", "ForwardX11=no", "ClearAllForwardings=yes", "RequestTTY=no",
                               "ServerAliveInterval=15", "ServerAliveCountMax=3", "ConnectTimeout=20"}) {
        arguments.emplace_back("-o");
        arguments.emplace_back(option);
    }
    // An absent port or user adds no argument, which leaves the choice to ssh's own configuration.
    if (port) {
        arguments.emplace_back("-p");
        arguments.push_back(std::to_string(*port));
    }
    if (user && !user->isEmpty()) {
        arguments.emplace_back("-l");
        arguments.push_back(utf8(*user));
    }
    // The order is fixed by ssh: "-s" asks for a subsystem, "--" ends the options, and the
    // subsystem's name follows the host.
    for (std::string word : {std::string("-s"), std::string("--"), utf8(host), std::string("sftp")})
        arguments.push_back(std::move(word));
    return arguments;
}

std::string RemoteServer::terminalScript(const QString& folder) const
{
    // ssh gives no terminal by default when a remote command is passed, so "-t" asks for one.
    std::vector<std::string> words {"/usr/bin/ssh", "-t", "-o", "ForwardAgent=no", "-o", "ForwardX11=no",
                                    "-o", "ClearAllForwardings=yes"};
    if (port) {
        words.emplace_back("-p");
        words.push_back(std::to_string(*port));
    }
    if (user && !user->isEmpty()) {
        words.emplace_back("-l");
        words.push_back(utf8(*user));
    }
    words.emplace_back("--");
    words.push_back(utf8(host));
    // The folder is put in single quotes for the remote shell. A quote would end them, and some
    // shells treat a backslash or "!" specially even inside, so a folder holding one of these, or
    // a control character, is left out and the shell opens in its default place.
    const bool plain = allScalars(folder, [](char32_t c) { return c != '\'' && c != '\\' && c != '!' && !isControl(c); });
    // The semicolon lets the login shell start even when cd fails. "/srv/a b" gives: cd '/srv/a b'
    // 2>/dev/null; exec $SHELL -l
    words.push_back(plain ? "cd '" + utf8(folder) + "' 2>/dev/null; exec $SHELL -l" : "exec $SHELL -l");

    std::string joined;
    // The line is read by the local sh first, and only then does the server's shell read the
    // command word, so this quoting comes on top of the single quotes around the folder.
    for (const std::string& word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += ShellQuote::quote(word);
    }
    // The script removes itself before the exec, since exec replaces the shell and no later line
    // would run.
    return "#!/bin/sh\n"
           "# Written by VellFiles to open a shell on a server. Deletes itself; safe to remove.\n"
           "rm -f -- \"$0\"\n"
           "exec "
        + joined + "\n";
}

QJsonObject RemoteServer::toJSON() const
{
    QJsonObject object {
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kind == Kind::sftp ? QStringLiteral("sftp") : QStringLiteral("s3")},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
    };
    const auto put = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    put("user", user);
    if (port)
        object.insert(QStringLiteral("port"), static_cast<qint64>(*port));
    put("path", path);
    put("bucket", bucket);
    put("region", region);
    put("accessKeyID", accessKeyID);
    if (pathStyle)
        object.insert(QStringLiteral("pathStyle"), *pathStyle);
    return object;
}

std::optional<RemoteServer> RemoteServer::fromJSON(const QJsonObject& object)
{
    // One flag collects failures from every field. The helpers go on with an empty value after a
    // wrong type, and the check at the end discards the whole record.
    bool failed = false;
    const auto required = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            failed = true;
        return value.toString();
    };
    const auto optionalText = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            failed = true;
        return value.toString();
    };

    RemoteServer server;
    server.id = required("id");
    const QString kind = required("kind");
    server.name = required("name");
    server.host = required("host");
    if (kind == QStringLiteral("sftp"))
        server.kind = Kind::sftp;
    else if (kind == QStringLiteral("s3"))
        server.kind = Kind::s3;
    else
        failed = true;
    server.user = optionalText("user");
    // JSON has one number type: only an integral value within 64 bits is a port.
    const QJsonValue port = object.value(QStringLiteral("port"));
    if (!port.isUndefined() && !port.isNull()) {
        const double number = port.toDouble(std::nan(""));
        // The lower bound, minus 2 to the 63rd, fits in 64 bits and is allowed; plus 2 to the 63rd
        // does not, so that side is exclusive. 22.0 is accepted and 22.5 refused, while 70000
        // decodes here and fails only in validate.
        if (!port.isDouble() || !std::isfinite(number) || std::trunc(number) != number
            || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            failed = true;
        else
            server.port = port.toInteger();
    }
    server.path = optionalText("path");
    server.bucket = optionalText("bucket");
    server.region = optionalText("region");
    server.accessKeyID = optionalText("accessKeyID");
    const QJsonValue pathStyle = object.value(QStringLiteral("pathStyle"));
    if (!pathStyle.isUndefined() && !pathStyle.isNull()) {
        if (!pathStyle.isBool())
            failed = true;
        server.pathStyle = pathStyle.toBool();
    }
    if (failed)
        return std::nullopt;
    return server;
}

} // namespace vf
