#pragma once

#include <QCollator>
#include <QString>

#include <cstdint>
#include <string_view>

namespace vf::Collation {

// The order a file browser uses for names: case-insensitive, digit runs compared by their
// numeric value ("file2" before "file10"). Negative, zero or positive like strcmp. Safe on any
// thread: each thread keeps its own collator.
int localizedStandardCompare(const QString& a, const QString& b);

// A key that compares like localizedStandardCompare, for sorting many texts: made once per text,
// compared cheaply. A key is plain bytes: made on one thread, it compares on any.
QCollatorSortKey sortKey(const QString& text);

// The bytes of sortKey(text), its terminating zero included, made without a key object: they
// stay valid until the next call on this thread.
std::string_view sortKeyBytes(const QString& text);

// How many keys sortKey() made in this process: sorting must not make them again and again.
std::uint64_t keysMade() noexcept;

} // namespace vf::Collation
