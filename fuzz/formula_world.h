// The world the formula evaluator sees in the fuzz targets: a price-list
// layout like TABPRE's (28 columns, then the pairs DTO01/EDTO01 ...), one
// product row whose values and formulas come from the fuzz input, a catalogue
// of the built-in variables and a few of the ERP's own, and a fixed clock.
// Every read is counted, so that a target can tell an evaluation that does not
// end from one that does.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "orders/catalogue.h"
#include "orders/clock.h"
#include "orders/conditions.h"
#include "orders/formula_source.h"
#include "orders/price_context.h"

namespace qvfuzz {

inline const std::vector<std::string>& ListLayout() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {
        "KOLT",   "KOPR",   "PP01UD", "PP02UD",  "MG01UD",     "MG02UD", "DTMA01UD",
        "DTMA02UD", "RLUD", "ECUACION", "ECUACIONU2", "PM01UD", "PM02UD", "PPUL01",
        "PPUL02", "CAPRCO", "MONEDA", "TIMO",    "TAMO",       "REDON",  "EMG01UD",
        "EMG02UD", "EDTMA01UD", "EDTMA02UD", "RECARGO", "EXENTO", "OBSERVA", "ESTADO"};
    for (const char* k : {"01", "02", "03", "04"}) {
      n.push_back(std::string("DTO") + k);
      n.push_back(std::string("EDTO") + k);
    }
    return n;
  }();
  return names;
}

// The built-in variables and a few of the ERP's own, ordered by code.
inline const orders::Catalogue& FuzzCatalogue() {
  static const orders::Catalogue catalogue = [] {
    orders::Catalogue c;
    for (const orders::BuiltinVariable& b : orders::BuiltinVariables()) {
      c.push_back({b.code, b.name, b.group, 0});
    }
    c.push_back({"IVA", "IVA", orders::kGroupValorPropio, 19});
    c.push_back({"FLETE", "Flete", orders::kGroupPorProducto, 0});
    c.push_back({"DESCLI", "Descuento cliente", orders::kGroupPorEntidad, 0});
    c.push_back({"RECZONA", "Recargo zona", orders::kGroupPorZona, 0});
    c.push_back({"XDOC", "Valor documento", orders::kGroupValorDocue, 0});
    c.push_back({"DTO01", "DTO01", orders::kGroupPorTabpp, 0});
    std::sort(c.begin(), c.end(), [](auto& a, auto& b) { return a.code < b.code; });
    return c;
  }();
  return catalogue;
}

inline orders::PriceContext FuzzContext() {
  orders::PriceContext context;
  context.product = "P1";
  context.list_code = "01P";
  context.customer = "C1";
  context.customer_branch = "S1";
  context.quantity1 = 12;
  context.issue_date = {2025, 6, 10};
  context.first_due_date = {2025, 7, 10};
  context.last_due_date = {2025, 8, 9};
  return context;
}

inline orders::ClockReading FuzzClock() { return {{2025, 6, 12}, 10 * 3600 + 30 * 60}; }

// The product row: `cells` holds "NAME=text" assignments (a value column
// takes the leading number of its text, a formula column the text itself).
// The list "NOL" has no row; every other list has the same one.
class FuzzFormulaSource : public orders::FormulaSource {
 public:
  explicit FuzzFormulaSource(const std::vector<std::string>& cells) {
    const std::vector<std::string>& names = ListLayout();
    values_.assign(names.size(), db::Value::Text(""));
    for (size_t i = 0; i < names.size(); ++i) {
      const bool formula = names[i][0] == 'E' && names[i] != "EXENTO" && names[i] != "ESTADO";
      if (!formula && names[i] != "KOLT" && names[i] != "KOPR" && names[i] != "MONEDA" &&
          names[i] != "TIMO" && names[i] != "REDON" && names[i] != "OBSERVA") {
        values_[i] = db::Value::DbNumber(0);
      }
    }
    for (const std::string& cell : cells) {
      const size_t eq = cell.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = cell.substr(0, eq);
      const std::string text = cell.substr(eq + 1);
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != name) continue;
        values_[i] = values_[i].is_number()
                         ? db::Value::DbNumber(std::clamp(orders::LeadingNumber(text), -1e12, 1e12))
                         : db::Value::Text(text);
      }
    }
  }

  std::vector<std::string> ListColumns() override {
    ++reads;
    return ListLayout();
  }
  orders::ListRow ListRowOf(const std::string& list, const std::string&) override {
    ++reads;
    orders::ListRow row;
    row.names = ListLayout();
    row.found = list != "NOL";
    if (row.found) {
      row.values = values_;
    } else {
      for (const db::Value& v : values_) {
        row.values.push_back(v.is_number() ? db::Value::DbNumber(0) : db::Value::Text(""));
      }
    }
    return row;
  }
  std::optional<orders::ProductMaster> ProductMasterOf(const std::string&) override {
    ++reads;
    return orders::ProductMaster{1.5, 2, 3, 4, 5};
  }
  std::optional<std::string> CustomerZone(const std::string&, const std::string&) override {
    ++reads;
    return std::string("Z1");
  }
  std::optional<double> QueryValue(const std::string& sql) override {
    ++reads;
    QV_FUZZ_CHECK(sql.rfind("SELECT 1.0*", 0) == 0, "value query %s", Shown(sql).c_str());
    ++queries;
    // A value that depends on the text, so that two evaluations agree only
    // when they sent the same statement.
    return static_cast<double>(sql.size() % 97) / 4;
  }

  long reads = 0;
  long queries = 0;

 private:
  std::vector<db::Value> values_;
};

}  // namespace qvfuzz
