#pragma once

#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The user's trash folders in the freedesktop layout: the home trash "$XDG_DATA_HOME/Trash" and,
// on other disks, "$top/.Trash/$uid" (only below a real, sticky ".Trash") or "$top/.Trash-$uid".
// Each holds "files/" with the trashed items, "info/NAME.trashinfo" with where each came from,
// and the "directorysizes" cache. A trash folder, as panes show and commands name it, is the
// "files" folder; everything else below a trash root lies in the Trash.
//
// Nothing here keeps state beyond a lock for the size cache. The calls may run on any thread;
// the asynchronous ones do their work on own threads.
namespace vf::Trash {

inline constexpr char kTrashChanged[] = "VellFilesTrashChanged";

using Date = std::chrono::sys_time<std::chrono::microseconds>;

// One disk's trash folder and how many items it holds.
struct Contents {
    URL folder;
    QString disk;
    int count = 0;
};

struct Failure {
    URL url;
    int code = 0;   // errno

    friend bool operator==(const Failure&, const Failure&) = default;
};

struct Emptied {
    int removed = 0;   // top-level items; a folder tree counts once
    std::vector<Failure> failures;
};

// Where an item came from, as its disk knows it: the folder relative to the disk's top and the
// name it had there.
struct PutBack {
    std::string folder;
    std::string name;

    friend bool operator==(const PutBack&, const PutBack&) = default;
};

// The put-back record of one trashed item, from its ".trashinfo".
struct Record {
    std::string path;                    // the decoded Path= bytes, as written
    std::optional<Date> deletionDate;    // DeletionDate= read as local time
};

// The disk holding an item has no trash folder and none can be made there.
class Unavailable final : public Error {
public:
    explicit Unavailable(URL item) : item(std::move(item)) {}
    URL item;
    QString message() const override;
};

// An item moved into a trash: where it is now and its record.
struct Trashed {
    URL item;
    URL info;
};

// Names of an open folder, or an errno.
using Listing = std::function<std::expected<std::vector<std::string>, int>(int folder)>;
// For trashed items, the place the operation history says each came from and when it went.
using MovedFrom = std::function<std::map<std::string, std::pair<URL, Date>>(const std::vector<URL>& items)>;
// The put-back record of a trashed item.
using RecordReader = std::function<std::optional<Record>(const URL& item)>;

// The real user id in decimal.
const std::string& uid();
// "$XDG_DATA_HOME/Trash" (an absolute XDG_DATA_HOME, else ~/.local/share), read from the
// environment at each call.
std::string homeRootPath();
// The home trash folder, "$XDG_DATA_HOME/Trash/files", as a folder URL.
URL home();
std::string homePath();
// Makes the home trash ("files" and "info", private to the user) when it is missing; whether it
// exists afterwards. Blocking.
bool makeHome();
// Only a disk of a type known to fold case (FAT, exFAT) ignores case.
bool homeIgnoresCase();

bool isTrash(const URL& url);
// isTrash, else isTrash of the URL's parent with links resolved plus its name.
bool isTrashAnySpelling(const URL& url);
// Strictly inside a trash root at any depth, records and caches included; a trash folder itself
// is not inside the Trash.
bool isInTrash(const URL& url);
// Directly in a trash folder.
bool contains(const URL& url);
// The trash root a trash folder belongs to ("…/Trash", "…/.Trash/1000", "…/.Trash-1000").
std::string rootOf(const URL& trashFolder);
// The folder relative paths of its records start from: $XDG_DATA_HOME for the home trash, the
// disk's top for the others.
std::string baseOf(const URL& trashFolder);

// The existing trash folders of the user, the home trash first.
std::vector<URL> folders();
// What each of the user's trash folders holds, counted on an own thread.
QCoro::Task<std::vector<Contents>> contents();
// The same for the given trash folders only.
QCoro::Task<std::vector<Contents>> contentsOf(std::vector<URL> folders);
bool isHomeEmpty();
// "trash" or "trash.fill".
QCoro::Task<QString> homeSymbol();

// Removes every item of each trash folder by descriptor, never following a link, together with
// its record, and drops the size cache entries of what went. Only the folders the caller names
// are emptied (those it showed the user), never whatever the mount table lists at the time.
QCoro::Task<Emptied> empty(std::vector<URL> folders);
Emptied emptyNow(const std::vector<URL>& folders, const Listing& listing = {});

// The record of a trashed item (one directly in a trash folder).
std::optional<Record> record(const URL& item);
// The validated former location of a trashed item, from its record.
std::optional<URL> location(const Record& record, const URL& item, const URL& trashFolder);
// Trashed item → where it came from; the history is asked first, then the records. An item is
// known by its name and its record's deletion date, never by its status-change time.
QCoro::Task<std::map<URL, URL>> originalLocations(std::vector<URL> items, MovedFrom history,
                                                  RecordReader records = {});
std::map<URL, URL> originalLocationsNow(const std::vector<URL>& items, const MovedFrom& history,
                                        const RecordReader& records = {});

// Moves an item into the trash of its disk, a link as the link: the record is written first
// under a name reserved with O_EXCL, then the item is moved beside it without replacing
// anything, and the record is removed again when the move fails. Blocks. Throws Unavailable
// when the disk has no trash, or a PosixError.
Trashed moveIn(const URL& item);
// The same, recorded as coming from `original`, a sibling of the item (a replaced item that was
// swapped out of its place under a temporary name): the record says where it belongs and the
// trashed item takes that name. EXDEV when `original` is not in the item's folder.
Trashed moveInFrom(const URL& item, const URL& original);
// The same under the given name directly in a trash folder (a redo putting an item back where it
// was in the Trash): EEXIST when that name is taken.
Trashed moveIn(const URL& item, const URL& destination);
// Moves a trashed item to `to` without replacing anything, then removes its record and its size
// cache entry. Blocks; throws a PosixError, and on failure the item and its record stay.
void moveOut(const URL& trashed, const URL& to);

// Renames an item within one trash together with its record. Blocks; throws a PosixError.
void moveWithin(const URL& trashed, const URL& to);
// An item directly in a trash folder left it by other means (removed for good, moved out by a
// job): once nothing is at its name any more, its record and size cache entry go too, so no
// other program lists a ghost. Blocks; true when a record was removed.
bool noteLeft(const URL& trashed);

// The name Empty Trash gives the disk of a trash folder: the volume's label, else "Home" for
// the disk holding the home trash, else the last component of the mount point.
QString diskName(const URL& trashFolder);
// The file system label of the disk holding the path, as udev lists it; none without one.
std::optional<std::string> diskLabel(const std::string& path);

// Percent-encoding of the Path= key: bytes other than unreserved characters and "/" as %XX.
std::string encodePath(std::string_view bytes);
std::optional<std::string> decodePath(std::string_view text);

} // namespace vf::Trash
