/*
 * Computes the preview window's sizes as pure functions of their arguments, with no stored state.
 * Each one applies the preferred value first and the hard limit last, so the later bound wins when
 * two conflict.
 */
#include "Prefs/PreviewLayout.h"

#include <algorithm>
#include <cmath>

namespace vf::PreviewLayout {

bool validSize(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

QSizeF contentSize(std::optional<QSizeF> requested, QSizeF available)
{
    const QSizeF wanted = requested && validSize(*requested) ? *requested : defaultSize;
    const QSizeF space = validSize(available) ? available : defaultSize;
    return QSizeF(std::min(space.width(), std::max(wanted.width(), minimumSize.width())),
                  std::min(space.height(), std::max(wanted.height(), minimumSize.height())));
}

double browserWidth(double width, double fraction)
{
    const double proposed = std::max(width * fraction, browserMinimum);
    // The inner maximum keeps the ceiling from falling below the browser's own minimum. A width of
    // 1000 at fraction 0.9 proposes 900 and is cut to 680; a width of 500 gives 280, leaving the
    // detail pane 220.
    const double ceiling = std::max(width - detailMinimum, browserMinimum);
    return std::min(proposed, ceiling);
}

Columns columns(double width, double spacing, double size, double kind, double date)
{
    const bool dateFits = width >= 4 * spacing + size + date + 220;
    // Kind depends on dateFits, so it never appears without the date. With spacing 10, size 80,
    // kind 100 and date 120, the date needs a width of 460 and kind needs 610.
    const bool kindFits = dateFits && width >= 5 * spacing + kind + size + date + 260;
    Columns result;
    result.size = size;
    double taken = size + 3 * spacing;
    if (dateFits) {
        result.date = date;
        taken += date + spacing;
    }
    if (kindFits) {
        result.kind = kind;
        taken += kind + spacing;
    }
    // At width 500 with those numbers, 240 is taken and the name gets 260. The floor of 120 holds
    // even when the columns then exceed the width.
    result.name = std::max(width - taken, 120.0);
    return result;
}

} // namespace vf::PreviewLayout
