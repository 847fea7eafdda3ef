#include "Platform/UserDefaults.h"

#include "Platform/FileDescriptor.h"
#include "Platform/ProgramFolder.h"
#include "Platform/SerialQueue.h"
#include "Platform/SmallFile.h"
#include "Platform/WriteAll.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "vellfiles.defaults")

constexpr char kSuffix[] = ".json";

// Kind tags of the file format: every value is a one-member object {"<kind>": <value>}, because
// JSON alone cannot tell 1 from 1.0 or a string from data.
constexpr char tagBool[] = "bool";
constexpr char tagInteger[] = "integer";
constexpr char tagReal[] = "real";
constexpr char tagString[] = "string";
constexpr char tagData[] = "data";
constexpr char tagArray[] = "array";
constexpr char tagDictionary[] = "dictionary";

bool storable(const QVariant& value)
{
    const auto kind = UserDefaults::kindOf(value);
    if (!kind)
        return false;
    if (*kind == UserDefaults::Kind::array) {
        for (const QVariant& element : value.toList())
            if (!storable(element))
                return false;
    } else if (*kind == UserDefaults::Kind::dictionary) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!storable(it.value()))
                return false;
    }
    return true;
}

QJsonValue encode(const QVariant& value)
{
    QJsonObject tagged;
    switch (*UserDefaults::kindOf(value)) {
    case UserDefaults::Kind::boolean:
        tagged.insert(QLatin1String(tagBool), value.toBool());
        break;
    case UserDefaults::Kind::integer:
        tagged.insert(QLatin1String(tagInteger), QJsonValue(value.toLongLong()));
        break;
    case UserDefaults::Kind::real: {
        // JSON has no infinities or NaN; they are spelled as strings.
        const double d = value.toDouble();
        if (std::isnan(d))
            tagged.insert(QLatin1String(tagReal), QStringLiteral("nan"));
        else if (std::isinf(d))
            tagged.insert(QLatin1String(tagReal), d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        else
            tagged.insert(QLatin1String(tagReal), d);
        break;
    }
    case UserDefaults::Kind::string:
        tagged.insert(QLatin1String(tagString), value.toString());
        break;
    case UserDefaults::Kind::data:
        tagged.insert(QLatin1String(tagData), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case UserDefaults::Kind::array: {
        QJsonArray array;
        for (const QVariant& element : value.toList())
            array.append(encode(element));
        tagged.insert(QLatin1String(tagArray), array);
        break;
    }
    case UserDefaults::Kind::dictionary: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        tagged.insert(QLatin1String(tagDictionary), object);
        break;
    }
    }
    return tagged;
}

// The value of a tagged JSON value, or an invalid QVariant when it cannot be read. Arrays and
// dictionaries keep their readable elements.
QVariant decode(const QJsonValue& json, const QString& key)
{
    if (!json.isObject())
        return {};
    const QJsonObject tagged = json.toObject();
    if (tagged.size() != 1)
        return {};
    const QString tag = tagged.begin().key();
    const QJsonValue v = tagged.begin().value();
    if (tag == QLatin1String(tagBool))
        return v.isBool() ? QVariant(v.toBool()) : QVariant();
    if (tag == QLatin1String(tagInteger)) {
        const QVariant n = v.toVariant();
        if (n.typeId() == QMetaType::LongLong)
            return n;
        if (n.typeId() == QMetaType::Double) {
            const double d = n.toDouble();
            if (std::trunc(d) == d && std::fabs(d) < 9.2e18)
                return QVariant(static_cast<qint64>(d));
        }
        return {};
    }
    if (tag == QLatin1String(tagReal)) {
        if (v.isDouble())
            return QVariant(v.toDouble());
        const QString s = v.toString();
        if (s == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (s == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (s == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return {};
    }
    if (tag == QLatin1String(tagString))
        return v.isString() ? QVariant(v.toString()) : QVariant();
    if (tag == QLatin1String(tagData)) {
        if (!v.isString())
            return {};
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(*decoded) : QVariant();
    }
    if (tag == QLatin1String(tagArray)) {
        if (!v.isArray())
            return {};
        QVariantList list;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QVariant element = decode(array.at(i), key);
            if (element.isValid())
                list.append(std::move(element));
            else
                qCWarning(lcDefaults) << "Skipped unreadable element" << i << "of" << key;
        }
        return list;
    }
    if (tag == QLatin1String(tagDictionary)) {
        if (!v.isObject())
            return {};
        QVariantMap map;
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVariant member = decode(it.value(), key);
            if (member.isValid())
                map.insert(it.key(), std::move(member));
            else
                qCWarning(lcDefaults) << "Skipped unreadable member" << it.key() << "of" << key;
        }
        return map;
    }
    return {};
}

// NSString-style number reading: leading white space, an optional sign, then the longest number.
double leadingDouble(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+')
        ++begin;
    double d = 0;
    const auto result = std::from_chars(begin, end, d);
    return result.ec == std::errc() ? d : 0.0;
}

qint64 leadingInteger(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    qint64 n = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (n > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        n = n * 10 + digit;
    }
    return negative ? -n : n;
}

// True for "Y", "y", "T", "t" or a digit 1-9 after white space, a sign and leading zeros.
bool leadingBool(const QString& text)
{
    const QString s = text.trimmed();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    while (i < s.size() && s[i] == u'0')
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

qint64 saturatedInteger(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Creates "<path>.XXXXXX" with a fresh random tail, private to its owner. open() rather than
// mkostemp(): the thread sanitizer follows descriptors only through the calls it hooks, and
// would take a reused number for the descriptor another thread closed.
int createTemporary(const QByteArray& path, QByteArray& temporary)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + '.';
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives an unnamed file ("<path>.XXXXXX") a name: through its /proc link, or by its descriptor
// where /proc is missing and the process may (it needs CAP_DAC_READ_SEARCH).
bool nameTemporary(int fd, const QByteArray& path, QByteArray& temporary)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + '.';
        for (int i = 0; i < 6; ++i)
            temporary += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        if (::linkat(AT_FDCWD, link.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) == 0
            || (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temporary.constData(), AT_EMPTY_PATH) == 0))
            return true;
        if (errno != EEXIST) {
            temporary.clear();
            return false;
        }
    }
    temporary.clear();
    return false;
}

// Removes what earlier writes cut off by a kill left beside the file: regular files of this
// user named like its temporaries ("<name>.XXXXXX", six letters or digits).
void removeStaleTemporaries(const QString& file)
{
    const QByteArray folderPath = QFile::encodeName(QFileInfo(file).path());
    const QByteArray prefix = QFile::encodeName(QFileInfo(file).fileName()) + '.';
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        const QByteArray tail = name.mid(prefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(folder, name.constData(), 0);
    }
    ::closedir(listing);
}

} // namespace

struct UserDefaults::Domain {
    struct Entry {
        QJsonValue raw;  // as found in or written to the file
        QVariant value;  // invalid when the raw value could not be read
    };

    // Who asks for a write: the writer's own write is skipped once the domain is closed.
    enum class Writer { queue, caller, closing };

    explicit Domain(QString f)
        : file(std::move(f)), place(ProgramFolder::placeOf(QFile::encodeName(QFileInfo(file).path()).toStdString()))
    {
    }
    // The last change of a domain no one uses any more is written before it goes.
    ~Domain() { writePending(Writer::caller); }

    QString file;
    // Taken with the file's name: the writer's thread reads no environment variable.
    const ProgramFolder::Place place;
    std::mutex mutex;  // guards the values below; never held while writing
    bool loaded = false;
    bool unreadableFile = false;
    std::optional<QString> keptAt;   // where the file that could not be read is kept
    std::map<QString, Entry> entries;
    bool dirty = false;           // the file is behind the values
    bool writeScheduled = false;  // the writer has a write of this domain coming
    bool removeFile = false;      // the domain was removed: delete the file rather than write it
    bool closed = false;          // its last user is gone: the writer leaves it alone
    int users = 0;                // UserDefaults objects over it; guarded by the registry's mutex

    // Orders the writes of this file, so the last change taken is the last one renamed into place.
    std::mutex writeMutex;

    void load();
    // Called with `mutex` held after the values changed.
    static void changed(const std::shared_ptr<Domain>& domain);
    // Writes (or deletes) the file when it is behind the values. True when it is up to date.
    bool writePending(Writer writer);
    bool writeFile(const QJsonObject& object, UserDefaults::WriteReport& report);
    bool deleteFile();
    bool moveUnreadableAside();
};

namespace {

std::mutex registryMutex;
std::map<QString, std::weak_ptr<UserDefaults::Domain>>& registry()
{
    static std::map<QString, std::weak_ptr<UserDefaults::Domain>> domains;
    return domains;
}

std::mutex observerMutex;
std::function<void(const UserDefaults::WriteReport&)>& writeObserver()
{
    // Never destroyed: a domain may still write while the statics are being destroyed.
    static auto* observer = new std::function<void(const UserDefaults::WriteReport&)>();
    return *observer;
}

void tell(const UserDefaults::WriteReport& report)
{
    std::lock_guard lock(observerMutex);
    if (writeObserver())
        writeObserver()(report);
}

// The domain of a file; a user keeps it open.
std::shared_ptr<UserDefaults::Domain> domainFor(const QString& file, bool user)
{
    std::lock_guard lock(registryMutex);
    auto& slot = registry()[file];
    auto domain = slot.lock();
    if (!domain) {
        domain = std::make_shared<UserDefaults::Domain>(file);
        slot = domain;
    }
    if (user && domain->users++ == 0) {
        std::lock_guard values(domain->mutex);
        domain->closed = false;
    }
    return domain;
}

} // namespace

void UserDefaults::Domain::load()
{
    if (loaded)
        return;
    loaded = true;
    // Nothing is read through a settings folder that is refused (a link, a folder others could
    // change): the values read as absent, and no write goes there either.
    if (!ProgramFolder::open(place, false) && (errno == ELOOP || errno == ENOTDIR || errno == EPERM))
        return;
    removeStaleTemporaries(file);
    // A link is not followed, as the history does with its file: the values then read as absent
    // and the link is set aside, untouched, before the first write. So is anything else that is no
    // regular file of a sensible size (a FIFO, a device, a huge or sparse file).
    const auto bytes = SmallFile::read(QFile::encodeName(file).toStdString(), UserDefaults::largestFile,
                                       SmallFile::Links::refuse);
    if (!bytes && bytes.error().reason == SmallFile::Failure::Reason::missing)
        return;
    if (!bytes) {
        qCWarning(lcDefaults) << "Cannot read" << file << bytes.error().description();
        unreadableFile = true;
        keptAt = file;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcDefaults) << "Settings file" << file << "is unreadable; its values read as absent";
        unreadableFile = true;
        keptAt = file;
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        Entry entry{it.value(), decode(it.value(), it.key())};
        if (!entry.value.isValid())
            qCWarning(lcDefaults) << "Unreadable value of" << it.key() << "in" << file << "kept as it is";
        entries.emplace(it.key(), std::move(entry));
    }
}

bool UserDefaults::Domain::moveUnreadableAside()
{
    const QByteArray from = QFile::encodeName(file);
    const QString stem = file + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = attempt == 0 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            qCWarning(lcDefaults) << "Moved the unreadable settings file aside to" << target;
            std::lock_guard lock(mutex);
            keptAt = target;
            return true;
        }
        if (errno == ENOENT)
            return true;
        if (errno != EEXIST)
            break;
    }
    qCWarning(lcDefaults) << "Cannot move the unreadable settings file" << file << "aside:" << strerror(errno);
    return false;
}

void UserDefaults::Domain::changed(const std::shared_ptr<Domain>& domain)
{
    domain->dirty = true;
    if (domain->writeScheduled)
        return;
    domain->writeScheduled = true;
    // The timer runs on the writer's thread; a domain gone by then wrote itself as it went.
    std::weak_ptr<Domain> weak = domain;
    UserDefaults::writeQueue().async([weak] {
        QTimer::singleShot(UserDefaults::writeDelay, [weak] {
            if (const auto live = weak.lock())
                live->writePending(Writer::queue);
        });
    });
}

bool UserDefaults::Domain::writePending(Writer writer)
{
    std::lock_guard writing(writeMutex);
    QJsonObject object;
    bool removal = false;
    bool aside = false;
    {
        std::lock_guard lock(mutex);
        if (writer == Writer::queue)
            writeScheduled = false;
        if (writer == Writer::closing)
            closed = true;
        // Once closed, whoever let go of the domain has written it; the files may be gone.
        if (!dirty || (writer == Writer::queue && closed))
            return true;
        dirty = false;
        removal = removeFile && entries.empty();
        removeFile = false;
        aside = unreadableFile;
        if (!removal) {
            for (const auto& [key, entry] : entries)
                object.insert(key, entry.raw);
        }
    }
    WriteReport report;
    report.file = file;
    report.removal = removal;
    report.thread = QThread::currentThreadId();
    bool ok = false;
    if (removal) {
        ok = deleteFile();
    } else if (aside && !moveUnreadableAside()) {
        ok = false;
    } else {
        if (aside) {
            std::lock_guard lock(mutex);
            unreadableFile = false;
        }
        ok = writeFile(object, report);
    }
    report.succeeded = ok;
    if (!ok) {
        // The values stay in memory; the next change or the exit tries again.
        std::lock_guard lock(mutex);
        dirty = true;
        removeFile = removeFile || removal;
    }
    tell(report);
    return ok;
}

bool UserDefaults::Domain::deleteFile()
{
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
        qCWarning(lcDefaults) << "Cannot delete" << file << strerror(errno);
        return false;
    }
    return true;
}

bool UserDefaults::Domain::writeFile(const QJsonObject& object, UserDefaults::WriteReport& report)
{
    const QString folder = QFileInfo(file).path();
    // The settings folder is the program's own: never a link, nor a folder others could change.
    const FileDescriptor folderFd = ProgramFolder::open(place, true);
    if (!folderFd) {
        qCWarning(lcDefaults) << "Settings are kept in memory only: cannot use the folder" << folder;
        return false;
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

    // Written without a name where the file system allows, and named only just before it takes
    // the file's place: a write cut off by a kill leaves nothing beside the settings.
    QByteArray temporary;
    const QByteArray path = QFile::encodeName(file);
    int fd = ::openat(folderFd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool anonymous = fd >= 0;
    if (!anonymous)
        fd = createTemporary(path, temporary);
    if (fd < 0) {
        qCWarning(lcDefaults) << "Settings are kept in memory only: cannot write to" << folder << strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (ok) {
        ++report.fsyncs;
        ok = ::fsync(fd) == 0;
    }
    if (ok && anonymous)
        ok = nameTemporary(fd, path, temporary);
    const int savedErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.constData(), path.constData()) == 0;
    if (!ok) {
        qCWarning(lcDefaults) << "Settings are kept in memory only: cannot write" << file
                              << strerror(savedErrno ? savedErrno : errno);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        return false;
    }
    ++report.fsyncs;
    ::fsync(folderFd.get());
    return true;
}

UserDefaults::UserDefaults(const QString& suiteName)
    : m_name(suiteName), m_domain(domainFor(fileForDomain(suiteName), true))
{
}

UserDefaults::~UserDefaults()
{
    // The last user waits for a write in progress and writes what is left: after it, nothing
    // writes this file behind its back (the writer may still hold the domain for a moment).
    std::lock_guard lock(registryMutex);
    if (--m_domain->users == 0)
        m_domain->writePending(Domain::Writer::closing);
}

const SerialQueue& UserDefaults::writeQueue()
{
    // Never destroyed: the exit path writes through synchronizeAll(), and a thread stopped by a
    // static destructor could not.
    static const SerialQueue* queue = new SerialQueue("dev.vellfiles.defaults");
    return *queue;
}

bool UserDefaults::synchronize()
{
    return m_domain->writePending(Domain::Writer::caller);
}

bool UserDefaults::synchronizeAll()
{
    std::vector<std::shared_ptr<Domain>> domains;
    {
        std::lock_guard lock(registryMutex);
        for (const auto& [file, weak] : registry())
            if (auto domain = weak.lock())
                domains.push_back(std::move(domain));
    }
    bool ok = true;
    for (const auto& domain : domains)
        ok = domain->writePending(Domain::Writer::caller) && ok;
    return ok;
}

void UserDefaults::setWriteObserver(std::function<void(const WriteReport&)> observer)
{
    std::lock_guard lock(observerMutex);
    writeObserver() = std::move(observer);
}

QString UserDefaults::folder()
{
    return QFile::decodeName(QByteArray::fromStdString(ProgramFolder::root(ProgramFolder::Store::settings)));
}

QString UserDefaults::fileForDomain(const QString& name)
{
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name) + QLatin1String(kSuffix);
    return folder() + QLatin1Char('/') + name + QLatin1String(kSuffix);
}

std::optional<UserDefaults::Kind> UserDefaults::kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return Kind::integer;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return value.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qint64>::max())
                   ? std::optional(Kind::integer)
                   : std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::real;
    case QMetaType::QString:
        return Kind::string;
    case QMetaType::QByteArray:
        return Kind::data;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::array;
    case QMetaType::QVariantMap:
        return Kind::dictionary;
    default:
        return std::nullopt;
    }
}

bool UserDefaults::isNumber(const QVariant& value)
{
    const auto kind = kindOf(value);
    return kind == Kind::integer || kind == Kind::real;
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_domain->mutex);
    m_domain->load();
    const auto it = m_domain->entries.find(key);
    return it == m_domain->entries.end() ? QVariant() : it->second.value;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    return kindOf(v) == Kind::string ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const QVariant v = object(key);
    return kindOf(v) == Kind::data ? std::optional(v.toByteArray()) : std::nullopt;
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    const QVariant v = object(key);
    return kindOf(v) == Kind::array ? std::optional(v.toList()) : std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    const QVariant v = object(key);
    return kindOf(v) == Kind::dictionary ? std::optional(v.toMap()) : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto list = array(key);
    if (!list)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : *list) {
        if (kindOf(element) == Kind::string)
            strings.append(element.toString());
        else
            qCWarning(lcDefaults) << "Skipped an element of" << key << "that is not a string";
    }
    return strings;
}

bool UserDefaults::toBool(const QVariant& value)
{
    switch (kindOf(value).value_or(Kind::data)) {
    case Kind::boolean:
        return value.toBool();
    case Kind::integer:
        return value.toLongLong() != 0;
    case Kind::real: {
        const double d = value.toDouble();
        return d != 0 && !std::isnan(d);
    }
    case Kind::string:
        return leadingBool(value.toString());
    default:
        return false;
    }
}

qint64 UserDefaults::toInteger(const QVariant& value)
{
    switch (kindOf(value).value_or(Kind::data)) {
    case Kind::boolean:
        return value.toBool() ? 1 : 0;
    case Kind::integer:
        return value.toLongLong();
    case Kind::real:
        return saturatedInteger(value.toDouble());
    case Kind::string:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

double UserDefaults::toDouble(const QVariant& value)
{
    switch (kindOf(value).value_or(Kind::data)) {
    case Kind::boolean:
        return value.toBool() ? 1.0 : 0.0;
    case Kind::integer:
        return static_cast<double>(value.toLongLong());
    case Kind::real:
        return value.toDouble();
    case Kind::string:
        return leadingDouble(value.toString());
    default:
        return 0.0;
    }
}

bool UserDefaults::boolForKey(const QString& key) const { return toBool(object(key)); }
qint64 UserDefaults::integerForKey(const QString& key) const { return toInteger(object(key)); }
double UserDefaults::doubleForKey(const QString& key) const { return toDouble(object(key)); }

bool UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    if (!storable(value)) {
        qCWarning(lcDefaults) << "Refused a value of kind" << value.typeName() << "for" << key;
        return false;
    }
    // Integers of every width are kept as qint64, reals as double, lists of strings as lists.
    QVariant normal = value;
    if (kindOf(value) == Kind::integer)
        normal = QVariant(value.toLongLong());
    else if (kindOf(value) == Kind::real)
        normal = QVariant(value.toDouble());
    else if (value.typeId() == QMetaType::QStringList)
        normal = QVariant(value.toList());
    std::lock_guard lock(m_domain->mutex);
    m_domain->load();
    const QJsonValue raw = encode(normal);
    m_domain->entries[key] = Domain::Entry{raw, decode(raw, key)};
    Domain::changed(m_domain);
    return true;
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_domain->mutex);
    m_domain->load();
    if (m_domain->entries.erase(key) > 0)
        Domain::changed(m_domain);
}

std::optional<QString> UserDefaults::unreadableFileKeptAt() const
{
    std::lock_guard lock(m_domain->mutex);
    m_domain->load();
    return m_domain->keptAt;
}

bool UserDefaults::keptInMemoryOnly() const
{
    {
        std::lock_guard lock(m_domain->mutex);
        m_domain->load();
    }
    return ProgramFolder::wasRefused(m_domain->place.folder);
}

std::optional<QString> UserDefaults::setUnreadableFileAside()
{
    std::lock_guard writing(m_domain->writeMutex);
    bool aside = false;
    {
        std::lock_guard lock(m_domain->mutex);
        m_domain->load();
        aside = m_domain->unreadableFile;
    }
    if (aside && m_domain->moveUnreadableAside()) {
        std::lock_guard lock(m_domain->mutex);
        m_domain->unreadableFile = false;
    }
    std::lock_guard lock(m_domain->mutex);
    return m_domain->keptAt;
}

QVariantMap UserDefaults::persistentDomain(const QString& name) const
{
    const auto domain = name == m_name ? m_domain : domainFor(fileForDomain(name), false);
    std::lock_guard lock(domain->mutex);
    domain->load();
    QVariantMap values;
    for (const auto& [key, entry] : domain->entries)
        if (entry.value.isValid())
            values.insert(key, entry.value);
    return values;
}

void UserDefaults::removePersistentDomain(const QString& name)
{
    const auto domain = name == m_name ? m_domain : domainFor(fileForDomain(name), false);
    std::lock_guard lock(domain->mutex);
    domain->entries.clear();
    domain->loaded = true;
    domain->unreadableFile = false;
    domain->removeFile = true;
    Domain::changed(domain);
}

} // namespace vf
