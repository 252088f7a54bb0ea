/*
 * Joins several paginators into one stream, always reading from the front one and moving on at its
 * end of data.
 */
#include "handlers/multipager.h"

namespace cav::handlers {

namespace connector = cartavokit::connector;

base::Result<connector::Item> MultiPager::Next() {
  while (!Pages.empty()) {
    base::Result<connector::Item> item = Pages.front()->Next();
    if (item.ok()) return item;
    if (!connector::IsEndOfData(item.error())) return item.error();
    Pages.pop_front();
  }
  return connector::EndOfData();
}

base::Result<int64_t> MultiPager::Total() {
  int64_t sum = 0;
  // Paginators that Next has dropped no longer count.
  for (const auto& p : Pages) {
    CAV_ASSIGN_OR_RETURN(int64_t n, p->Total());
    sum += n;
  }
  return sum;
}

}  // namespace cav::handlers
