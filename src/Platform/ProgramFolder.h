#pragma once

#include "Platform/Alert.h"
#include "Platform/FileDescriptor.h"

#include <functional>
#include <string>

namespace vf::ProgramFolder {

// The program's own folders. Everything from a store's root down is the program's: made 0700,
// never followed when it is a link, used only when it is a folder of this user that no one else
// can write into. A folder of ours that others can only read (one an older version made 0755) is
// tightened to 0700 on its descriptor rather than refused, so an upgrade keeps its settings.
enum class Store { settings, data, caches, runtime, other };

// "$XDG_CONFIG_HOME/VellFiles", "$XDG_DATA_HOME/VellFiles", "$XDG_CACHE_HOME/VellFiles" (the home
// fallbacks when a variable is unset or relative) and "$XDG_RUNTIME_DIR/vellfiles" (without the
// variable, runtimeFallback("/tmp")).
std::string root(Store store);
// The runtime folder without XDG_RUNTIME_DIR: "<temporary>/vellfiles-<uid>", unless something
// other than a real folder of this user is there already (anyone may make it first, and would
// keep the program from its helpers for the session); then "<cache home>/vellfiles-runtime-<host>",
// which only this user can make.
std::string runtimeFallback(const std::string& temporaryFolder);
// The store whose root `path` is at or below; `other` outside them all.
Store storeOf(const std::string& path);

// A folder with its own root and its store, as the environment names them when it is taken.
// Opening it later reads no variable: getenv is unsafe while another thread sets one (tests do).
struct Place {
    std::string folder;
    std::string ownRoot;   // the store's root, or `folder` itself outside the stores
    Store store;
};
Place placeOf(const std::string& folder);

// Opens `folder`, an absolute path at or below `ownRoot`, making the missing folders (0700) when
// `make`. The part above `ownRoot` belongs to the system and the user and is opened as it
// resolves (/home may well be a link). A folder is never made inside one of another user (root's
// aside): a program run as root with a user's variables would leave that user folders of root's.
// An empty descriptor with errno set when it cannot be used: ELOOP for a link, ENOTDIR for
// something else than a folder, EPERM for a folder of another user, one others can write into or
// one that would be made in another user's; each of these is a refusal, told once per folder and
// run.
FileDescriptor open(const std::string& folder, const std::string& ownRoot, bool make);
// The same with the store's root containing `folder` as its own root (`folder` itself outside).
FileDescriptor open(const std::string& folder, bool make);
// The same for a place taken before; a refusal is told as its store's.
FileDescriptor open(const Place& place, bool make);

struct Refusal {
    enum class Reason { link, notAFolder, otherUser, openToOthers, insideOtherUsers };
    std::string folder;
    Reason reason;
    Store store;
};

// What the user reads about a refusal: which folder, why, and what is not kept meanwhile.
Alert alert(const Refusal& refusal);

// Whether the folder, or one above it, was refused in this run.
bool wasRefused(const std::string& folder);

// Who tells the user: called once per refused folder, on the refusing thread; refusals met before
// a handler is set wait for it. An empty handler makes them wait again.
void setRefusalHandler(std::function<void(const Refusal&)> handler);

} // namespace vf::ProgramFolder
