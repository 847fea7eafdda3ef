#pragma once

#include "Platform/URL.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace vf {

// The put-back records ("ptbL" folder, "ptbN" name) of a ".DS_Store" file, which the other
// platform's Trash keeps for trashed items. A strictly bounded, read-only parser of an untrusted
// file: every offset, count and length is checked against the data, the tree walk is limited in
// depth, repetition, record count and bytes read, and damage ends the walk with what was found
// so far. Nothing throws. Any thread.
namespace DSStore {

inline constexpr std::size_t maxFileSize = 16'777'216;

struct PutBack {
    QString folder;
    QString name;
    bool operator==(const PutBack&) const = default;
};

// Trashed item name → where it came from; empty when nothing can be read.
using Records = std::map<QString, PutBack>;

// Reads the file at the URL (a link in its place, a folder or a file above the limit: nothing).
Records putBackRecords(const URL& url);
Records putBackRecords(std::span<const std::uint8_t> data);

} // namespace DSStore

} // namespace vf
