// The report of `--once orders --dry-run`: per order the destination order,
// the number it would get, the customer and branch, each line with product,
// quantity, price, discounts and values, and the order's totals; then the
// orders that would be held and why, the problems met and whether the cycle
// would have committed.
#pragma once

#include <string>
#include <vector>

#include "orders/order_import.h"

namespace shell {

std::string DryRunReport(const orders::ImportReport& report,
                         const orders::ImportSummary& summary,
                         const std::vector<std::string>& problems);

}  // namespace shell
