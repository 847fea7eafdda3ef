#pragma once

#include <QCollator>
#include <QString>

namespace vf::Collation {

// The order a file browser uses for names: case-insensitive, digit runs compared by their
// numeric value ("file2" before "file10"). Negative, zero or positive like strcmp. Safe on any
// thread: each thread keeps its own collator.
int localizedStandardCompare(const QString& a, const QString& b);

// A key that compares like localizedStandardCompare, for sorting many texts: made once per text,
// compared cheaply. Keys of one thread's collator are compared on that thread.
QCollatorSortKey sortKey(const QString& text);

} // namespace vf::Collation
