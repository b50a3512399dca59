// One thread at a time on a shared cursor.
#pragma once

#include "ground/turn.hpp"

namespace pelvaro::db {

// Held while a statement runs on a cursor that objects share and its rows are
// read, so that a statement of another thread cannot replace the result in
// between: the database clients' cursors are not made for two threads at
// once (the embedded client fails or crashes when one thread executes while
// another steps through the rows).
using CursorTurn = Turn<struct SharedCursor>;

}  // namespace pelvaro::db
