#pragma once

// Whole writer-made sections for the preview's window tests, walk-through and bench.

#include "TestSupport/OneStoreWriter+Page.h"

#include <QByteArray>
#include <QString>

namespace vf::test {

// A PNG of one colour.
QByteArray samplePicture(int width, int height, int hue);

// Four pages, one of them damaged: "Trip plan" (a title, bullets, numbered steps in lower-case
// roman numerals, formatted runs with a web link, a 2 × 2 table, a 240 × 120 picture and the
// attached file "notes.txt" of 12,000 bytes), "Details" one level down, a page titled with
// spaces only, and a page whose metadata is cut short.
SectionShape sampleSection();
inline constexpr qsizetype sampleNotesSize = 12'000;

// `pages` pages of `elements` outline elements with `runs` formatted runs each, then `pictures`
// pictures of their own (320 × 200, a colour per page and picture).
SectionShape heavySection(int pages, int elements, int runs, int pictures);

} // namespace vf::test
