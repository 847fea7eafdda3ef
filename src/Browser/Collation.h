#pragma once

#include <QString>

namespace vf::Collation {

// The order a file browser uses for names: case-insensitive, digit runs compared by their
// numeric value ("file2" before "file10"). Negative, zero or positive like strcmp. Safe on any
// thread: each thread keeps its own collator.
int localizedStandardCompare(const QString& a, const QString& b);

} // namespace vf::Collation
