#pragma once
// Keeps the records of ReadableCell views alive through module searches without a reference
// per view.
//
// A module search over a list of views reads each view's record with the GIL held, then
// searches the records without it. Holding every view for that time costs a pass over every
// view object before and after (a million views: a third of the search). Instead, while any
// module search is past its intake, a view that dies hands its record here rather than
// dropping it, and the records are dropped when the last such search ends. Every use happens
// with the GIL held, which is what orders them.

#include "core/cell.hpp"

namespace tabulon::binding::view_gate {

// Entered with the GIL held before a search reads any view's record; left with the GIL held
// once the search no longer reads records.
class SearchPass {
 public:
  SearchPass() noexcept;
  ~SearchPass();
  SearchPass(const SearchPass&) = delete;
  SearchPass& operator=(const SearchPass&) = delete;
};

// A dying view's record: dropped now, or kept until no search is in flight.
void release(CellRef record) noexcept;

}  // namespace tabulon::binding::view_gate
