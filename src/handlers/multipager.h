// A paginator that reads several paginators one after the other. Like every
// paginator it is read from one thread at a time.
#pragma once

#include <deque>

#include "cartavokit/connector/pager.h"

namespace cav::handlers {

class MultiPager : public cartavokit::connector::Paginator {
 public:
  MultiPager() = default;
  explicit MultiPager(std::deque<cartavokit::connector::PaginatorPtr> pages) : Pages(std::move(pages)) {}

  // The next item of the first paginator left; an exhausted one is dropped;
  // end of data once none is left. A failure leaves the paginator in place.
  base::Result<cartavokit::connector::Item> Next() override;
  // The sum of the totals, asked in order; the first failure is returned.
  base::Result<int64_t> Total() override;

  // The paginators still to be read.
  std::deque<cartavokit::connector::PaginatorPtr> Pages;
};

}  // namespace cav::handlers
