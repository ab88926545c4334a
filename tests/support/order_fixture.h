// The handheld-order fixture of the real-server tests, shared by the order
// import's tests and the service's end-to-end run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "db/value.h"

namespace testsupport::order_fixture {

// ERP (company "01", modality "MOVIL", branch "001", warehouse "B01"):
// - CONFIEST gives the default list TABPP01P; customer C001 (principal branch
//   001, delivery branch 002) has no list of its own, C002 names TABPP01P;
// - list 01P is net ("N"): P001 stored 1000 with a stored discount of 5; P002
//   stored 1000 with the active formula 'pp01ud*1.1#3' (1100) and discounts
//   0 and 3 (3 takes the first place); P003 stored 500 with the inactive
//   formula 'PP01UD*2' (the stored price stands);
// - VAT 19 for every product; P001 holds 12 units a box, P002 6, P003 0;
// - seller V01 has given 0000000041; seller V02 has given nothing.
//
// Destination: customers C001 and C002; new orders
// - A (V01, C001, head office): 3 x P001 at 10% handheld discount -> 2700 /
//   513 / 3213, and 2 x P002 -> 2200 / 418 / 2618;
// - B (V01, C002, head office): 1 x P001 -> 1000 / 190 / 1190;
// - C (V02, C001, branch 002): 4 x P003 -> 2000 / 380 / 2380;
// and D (V01, C001), processed on 1 February 2024, which is not read again.

inline const db::Date kToday{2024, 3, 15};
inline constexpr int kTimeOfDay = 10 * 3600 + 20 * 60 + 30;  // 10:20:30
inline const char* const kTodayLiteral = "'20240315'";

inline const char* const kOrderA = "PDA-V01-20240301-0001";
inline const char* const kOrderB = "PDA-V01-20240301-0002";
inline const char* const kOrderC = "PDA-V02-20240301-0003";
inline const char* const kOrderD = "PDA-V01-20240201-0009";

// The check constraint that makes the marking of the lines fail: every other
// write of the import (numbers, inbox headers and lines, the orders' marks)
// has been made by then.
inline const char* const kBlockingConstraint = "CK_QVT_SIN_MARCA";

// One row to insert: the side (ERP or destination), its table and its column
// values as T-SQL literals.
struct FixtureRow {
  bool destination;
  std::string table;
  std::vector<std::pair<std::string, std::string>> values;
};

std::vector<FixtureRow> FixtureRows();

// "[destination].dbo.TABLE" for a destination row, "dbo.TABLE" for the ERP's.
std::string TableName(const FixtureRow& row, const std::string& destination);
std::string InsertText(const FixtureRow& row, const std::string& destination);

// The fixture as the statements that load it; the ERP side is the current
// database, the destination is reached by its name.
std::vector<std::string> FixtureStatements(const std::string& destination);

std::string AddBlockingConstraint(const std::string& destination);
std::string DropBlockingConstraint(const std::string& destination);

}  // namespace testsupport::order_fixture
