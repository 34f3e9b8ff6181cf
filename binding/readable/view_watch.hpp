#pragma once
// How a module search keeps the records of the ReadableCell views in its `cells` list alive
// without holding the views. Holding a million views costs two more passes over a million
// scattered objects (a reference taken on each, then dropped), more than the search itself.
// Instead, a view that goes while any search's ViewWatch is registered hands its record to
// each of them: the record then lives until the last of those searches is done with it, as
// it would have with the view held. So a search reads only live records, whether its views
// are still in the list or went meanwhile.
//
// A search registers its watch before it reads the first view, and ends it once the search
// is done. Records of views that go while a watch is registered are kept until it ends,
// whichever list they were in; a search that starts later is not given them. Registration
// and hand-over happen with the GIL held (intake; a view's dealloc); a mutex orders them all
// the same, for the watch's end (without the GIL) and for fork (core/fork.hpp).

#include <pthread.h>

#include <vector>

#include "core/cell.hpp"

namespace tabulon::binding {

class ViewWatch {
 public:
  ViewWatch();  // registered from here on
  ~ViewWatch();
  ViewWatch(const ViewWatch&) = delete;
  ViewWatch& operator=(const ViewWatch&) = delete;

  // Stops watching and drops the records handed over meanwhile. Needs no GIL. The search
  // must be done with its candidates by then; its hits hold their own references.
  void end() noexcept;

  // A view on `record` is going: every registered watch keeps the record.
  static void view_going(const CellRef& record) noexcept;

  // The fork handler's step in the child (core/fork.hpp).
  static void keep_the_forking_threads() noexcept;

 private:
  pthread_t thread_;
  bool registered_ = true;
  ViewWatch* next_ = nullptr;
  ViewWatch* previous_ = nullptr;
  std::vector<CellRef> handed_;
};

}  // namespace tabulon::binding
