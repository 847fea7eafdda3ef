#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

class SerialQueue;

// Typed settings of one domain, kept in a JSON file under $XDG_CONFIG_HOME/VellFiles/ (or, for a
// suite named by an absolute path, in that path + ".json"). Every value keeps its kind: Boolean,
// integer, real, string, data, array or dictionary, nested freely. QSettings cannot do this (its
// INI files give strings back).
//
// Values are QVariants of the kinds bool, qint64 (any integer type is taken as one), double,
// QString, QByteArray, QVariantList and QVariantMap. A value in the file that cannot be read reads
// as absent and is written back unchanged until that key is set; a file that cannot be read at
// all (a symbolic link, which is never followed, anything but a regular file, or a file above
// `largestFile`) reads as empty and is moved aside to
// "<file>.unreadable-<time>" before the first change is written.
//
// The values in memory are the authority: a change is seen at once by every reader and written
// a moment later on the settings writer's queue, the changes of a burst in one atomic rewrite of
// the file, so the thread that changes a value never writes or syncs. A write that fails keeps
// the values in memory (logged) and is tried again with the next change and at exit. The last
// object over a domain writes what is pending as it goes.
//
// Objects over the same domain in one process share their values. Safe to use from any thread.
class UserDefaults {
public:
    enum class Kind { boolean, integer, real, string, data, array, dictionary };

    // The program's own domain.
    static constexpr char applicationDomain[] = "dev.vellfiles.VellFiles";
    // A domain name ("dev.vellfiles.VellFiles") or an absolute path naming the suite's file.
    explicit UserDefaults(const QString& suiteName);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const QString& domainName() const noexcept { return m_name; }
    // "$XDG_CONFIG_HOME/VellFiles" ($HOME/.config/VellFiles when the variable is unset or relative).
    static QString folder();
    // The file that holds a domain.
    static QString fileForDomain(const QString& name);

    // The kind of a value, or none for a QVariant that is no storable value.
    static std::optional<Kind> kindOf(const QVariant& value);
    static bool isNumber(const QVariant& value);

    // The stored value, or an invalid QVariant when the key is absent or its value unreadable.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const { return object(key).isValid(); }

    // Typed reads: a value of another kind reads as none.
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    // An array's string elements in order; other elements are left out. None when the value is
    // not an array.
    std::optional<QStringList> stringArray(const QString& key) const;

    // Converting reads: numbers convert, and so do strings that spell one ("YES", "true", "1"
    // for true); anything else, and an absent key, reads as false or 0.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    static bool toBool(const QVariant& value);
    static qint64 toInteger(const QVariant& value);
    static double toDouble(const QVariant& value);

    // Stores a value and has the file written. An invalid QVariant removes the key; a value of no
    // storable kind is refused (false) and nothing changes.
    bool set(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { set(key, value); }
    void setInteger(const QString& key, qint64 value) { set(key, value); }
    void setDouble(const QString& key, double value) { set(key, value); }
    void setString(const QString& key, const QString& value) { set(key, value); }
    void setData(const QString& key, const QByteArray& value) { set(key, value); }
    void remove(const QString& key);

    // Where this domain's file is kept when it could not be read when first used (a link counts as
    // unreadable): its own name until the first write moves it aside, then the aside name. None
    // when it was read or missing.
    std::optional<QString> unreadableFileKeptAt() const;
    // Moves an unreadable file aside now rather than at the first write, so a notice can name the
    // place it stays at; gives that place (its own name when it cannot be moved), or none.
    std::optional<QString> setUnreadableFileAside();

    // The domain's folder was refused (a link, another user's): its values live in memory only.
    bool keptInMemoryOnly() const;

    // Every readable value of the named domain (this one or another).
    QVariantMap persistentDomain(const QString& name) const;
    // Forgets every value of the named domain and has its file deleted.
    void removePersistentDomain(const QString& name);

    // The largest settings file that is read; a larger one counts as unreadable.
    static constexpr std::int64_t largestFile = 16 * 1024 * 1024;

    // How long the writer waits after a change for more changes to write with it.
    static constexpr std::chrono::milliseconds writeDelay {250};
    // Writes this domain's pending changes now, on the calling thread (after the writer's own
    // write in progress, if any). True when nothing is left unwritten.
    bool synchronize();
    // The same for every domain of the process: at exit, and when the program is asked to end.
    static bool synchronizeAll();
    // The queue that writes every settings file ("dev.vellfiles.defaults").
    static const SerialQueue& writeQueue();

    // One attempt to bring a settings file up to date, as told to the write observer.
    struct WriteReport {
        QString file;
        bool removal = false;   // the file was deleted rather than written
        bool succeeded = false;
        int fsyncs = 0;
        Qt::HANDLE thread = nullptr;  // the thread that did it
    };
    // Tells the observer of every write, on the thread that made it; an empty function stops.
    static void setWriteObserver(std::function<void(const WriteReport&)> observer);

    struct Domain;

private:
    QString m_name;
    std::shared_ptr<Domain> m_domain;
};

} // namespace vf
