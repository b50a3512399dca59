// One thread at a time on pyplot's current figure.
#pragma once

#include "ground/turn.hpp"

namespace pelvaro::plot {

// Held while a page is composed on pyplot's current figure and written to its
// file, and while the files are opened and closed: pyplot keeps one current
// figure for the whole process, so two threads composing at once would mix
// their pages. Re-entrant: a page operation may call another. Always taken
// before the shared-cursor turn (pages run statements), never while holding it.
using PageTurn = Turn<struct CurrentFigure>;

}  // namespace pelvaro::plot
