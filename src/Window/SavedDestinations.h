#pragma once

#include "Records/SavedDestination.h"
#include "Window/Destination.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vf {

class BrowserServices;

// A pane's destination in its stored form and back. Folders in a server's copy are stored by
// server id and server path, so they come back under that server's copy folder; other copies,
// searches without a usable query and paths that cannot be stored are not saved. Main thread.
namespace SavedDestinations {

// A search's query is stored with at most this many UTF-8 bytes.
inline constexpr qsizetype queryByteLimit = 8192;

// A path's bytes as stored text: bytes that are not UTF-8 become lone surrogates, so names
// that are not UTF-8 survive a save; and back, none for text that stands for no path.
QString pathText(std::string_view bytes);
std::optional<std::string> pathBytes(const QString& text);

// The stored form; none when the destination cannot be saved.
std::optional<SavedDestination> capture(const Destination& destination, BrowserServices& services);
// The destination again; none when the stored value cannot be restored.
std::optional<Destination> destination(const SavedDestination& saved, BrowserServices& services);

} // namespace SavedDestinations
} // namespace vf
