#pragma once

#include "Platform/URL.h"

class QDBusConnection;

// The desktop's file manager on the session bus (org.freedesktop.FileManager1). The program never
// reveals items through itself: only a name owned by another process counts, and a name nobody
// owns is not started for the question. Main thread only.
namespace vf::FileManagerPeer {

inline constexpr char kService[] = "org.freedesktop.FileManager1";

// Never waits for the bus: the answer is the last one the bus gave about the name's owner, kept
// up to date as the owner changes. The first question on a connection starts following the name
// and is answered "no" until the bus has told who owns it.
bool isServedByAnotherProcess(const QDBusConnection& bus);
// Whether the bus has answered since the name's owner last changed (tests wait for it).
bool isSettled(const QDBusConnection& bus);
// Shows an item selected in its folder, or a folder itself, without waiting for the answer.
void showItem(const QDBusConnection& bus, const URL& item);
void showFolder(const QDBusConnection& bus, const URL& folder);

} // namespace vf::FileManagerPeer
