// The ERP columns the service's statements use, table by table, and the way
// they use them: by name; one column by the prefix of its name (the ERPs name
// PNOMDIM's group column DEPENDENCIA or DEPENDENCI); and, for TABPRE, the
// columns from position 29 on by position, as value/formula pairs. A column
// listed nowhere here is never read by name, whatever the ERP calls it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace exporter {

struct ErpColumnsUsed {
  std::vector<std::string> named;  // upper case, read by name
  std::string prefix;              // one column whose name starts so; "" none
  size_t pairs_from = 0;           // 1-based first position of the pairs; 0 none
};

// Tables by upper-case name (without "dbo."), every ERP table the service
// reads or writes.
const std::map<std::string, ErpColumnsUsed>& ErpColumnsRead();

// Why a table with columns `held` (in table order) does not serve `used`:
// "missing columns A, B" or "no column named DEPENDENCI...". Empty when it
// serves; names are compared without case.
std::string ErpColumnsProblem(const ErpColumnsUsed& used, const std::vector<std::string>& held);

}  // namespace exporter
