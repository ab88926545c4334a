// The look-ups of price resolution as the scripted database double answers
// them: the exact texts the resolver sends, and a mixin that scripts the
// settings row, the customer, the taxes and the product's row of a list.
// Texts are given as they stand inside their literals (quotes already
// doubled). Rules are tried in the order added, so a test scripts its own
// answers before a shared world.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orders/catalogue.h"
#include "orders_fixture.h"

namespace orderstest {

inline std::string SettingsSeek(const std::string& company, const std::string& modality) {
  return "SELECT TOP 1 ESUCURSAL,EBODEGA,ELISTAVEN FROM CONFIEST WITH ( NOLOCK )  WHERE "
         "EMPRESA='" +
         company + "' AND MODALIDAD='" + modality + "'";
}
inline std::string CustomerSeek(const std::string& customer, const std::string& branch) {
  return "SELECT TOP 1 LVEN,DIPRVE,NUVECR,DIASVENCI,KOFUEN FROM MAEEN WITH ( NOLOCK )  WHERE "
         "KOEN='" +
         customer + "' AND SUEN='" + branch + "'";
}
inline std::string TaxSeek(const std::string& product) {
  return "SELECT TOP 1 TABIMPR.* FROM TABIMPR INNER JOIN TABIM ON TABIM.KOIM=TABIMPR.KOIM AND "
         "TABIM.POIM<>0 WHERE KOPR='" +
         product + "'";
}
inline std::string VatSeek(const std::string& product) {
  return "SELECT TOP 1 * FROM MAEPR WITH (NOLOCK) INNER JOIN MAEPREM WITH (NOLOCK) ON "
         "MAEPR.KOPR=MAEPREM.KOPR AND MAEPREM.EMPRESA='01'  WHERE MAEPR.KOPR='" +
         product + "'";
}
inline std::string PriceRowSeek(const std::string& product, const std::string& list) {
  return "SELECT TOP 1 TABPRE.*,TABPP.MELT,TABPP.ECUDEF01UD,TABPP.ECUDEF02UD FROM TABPRE WITH "
         "(NOLOCK) INNER JOIN TABPP WITH (NOLOCK) ON TABPRE.KOLT=TABPP.KOLT WHERE TABPRE.KOPR='" +
         product + "' AND TABPRE.KOLT='" + list + "'";
}
inline std::string DiscountSeek(const std::string& product, const std::string& list) {
  return "SELECT TOP 1 TABPRE.*,TABPP.OPERA FROM TABPRE INNER JOIN TABPP ON "
         "TABPP.KOLT=TABPRE.KOLT WHERE TABPRE.KOPR='" +
         product + "' AND TABPRE.KOLT='" + list + "'";
}
inline std::string RateSeek(const std::string& code) {
  return "SELECT TOP 1 POIM FROM TABIM WITH ( NOLOCK )  WHERE KOIM='" + code + "'";
}

// The catalogue of the built-in variables alone, ordered by code.
inline orders::Catalogue BuiltinCatalogue() {
  orders::Catalogue c;
  for (const orders::BuiltinVariable& b : orders::BuiltinVariables()) {
    c.push_back({b.code, b.name, b.group, 0});
  }
  std::sort(c.begin(), c.end(), [](auto& a, auto& b) { return a.code < b.code; });
  return c;
}

// OPERA with the given characters from position 29 on.
inline std::string Opera(const std::string& from29) { return std::string(28, 'X') + from29; }

// Scripts the look-ups of price resolution on the connection Db() returns.
class PricingScript {
 protected:
  virtual ~PricingScript() = default;
  virtual ScriptedConnection& Db() = 0;

  // The settings row of company 01 for `modality`; no row without a list.
  void Settings(std::optional<std::string> list, const std::string& modality = "M1") {
    std::vector<ScriptedRow> rows;
    if (list) rows.push_back({"SUC", "BOD", *list});
    Db().On(SettingsSeek("01", modality))
        .Returns({{"ESUCURSAL", SQL_CHAR, 3, 0},
                  {"EBODEGA", SQL_CHAR, 3, 0},
                  {"ELISTAVEN", SQL_CHAR, 8, 0}},
                 rows);
  }
  void Customer(const std::string& lven, const std::string& diprve = "0",
                const std::string& nuvecr = "0", const std::string& diasvenci = "0",
                const std::string& customer = "C1", const std::string& branch = "S1") {
    Db().On(CustomerSeek(customer, branch))
        .Returns({{"LVEN", SQL_CHAR, 8, 0},
                  {"DIPRVE", SQL_DOUBLE, 15, 0},
                  {"NUVECR", SQL_DOUBLE, 15, 0},
                  {"DIASVENCI", SQL_DOUBLE, 15, 0},
                  {"KOFUEN", SQL_CHAR, 3, 0}},
                 {{lven, diprve, nuvecr, diasvenci, "V01"}});
  }
  // An additional tax: {KOIM, NOAPLICEN, POIM}, or none.
  void Tax(const std::string& product, std::optional<std::array<std::string, 3>> tax) {
    std::vector<ScriptedRow> rows;
    if (tax) rows.push_back({(*tax)[0], product, (*tax)[1]});
    Db().On(TaxSeek(product))
        .Returns({{"KOIM", SQL_CHAR, 3, 0},
                  {"KOPR", SQL_CHAR, 13, 0},
                  {"NOAPLICEN", SQL_VARCHAR, 50, 0}},
                 rows);
    if (tax) Db().On(RateSeek((*tax)[0])).Returns({{"POIM", SQL_DOUBLE, 15, 0}}, {{(*tax)[2]}});
  }
  void Vat(const std::string& product, const std::string& vat) {
    Db().On(VatSeek(product))
        .Returns({{"KOPR", SQL_CHAR, 13, 0},
                  {"POIVPR", SQL_DOUBLE, 15, 0},
                  {"EMPRESA", SQL_CHAR, 2, 0},
                  {"KOPR", SQL_CHAR, 13, 0}},
                 {{product, vat, "01", product}});
  }
  // The product's row of the list; no row when `melt` is empty.
  void PriceRow(const std::string& product, const std::string& list, const std::string& melt,
                const std::string& pp01ud, const std::string& ecuacion = "",
                const std::string& ecudef = "") {
    auto columns = TabpreColumns();
    columns.push_back({"MELT", SQL_CHAR, 1, 0});
    columns.push_back({"ECUDEF01UD", SQL_VARCHAR, 250, 0});
    columns.push_back({"ECUDEF02UD", SQL_VARCHAR, 250, 0});
    std::vector<ScriptedRow> rows;
    if (!melt.empty()) {
      ScriptedRow row = TabpreRow(
          {{"KOLT", list}, {"KOPR", product}, {"PP01UD", pp01ud}, {"ECUACION", ecuacion}});
      row.push_back(melt);
      row.push_back(ecudef);
      row.push_back(std::nullopt);
      rows.push_back(row);
    }
    Db().On(PriceRowSeek(product, list)).Returns(columns, rows);
  }
  // Pairs DTO01..DTO04 with their formulas EDTO01..EDTO04; no row without OPERA.
  void DiscountRow(const std::string& product, const std::string& list,
                   std::optional<std::string> opera, std::vector<std::string> values = {},
                   std::vector<std::string> formulas = {}) {
    auto columns = TabpreColumns();
    columns.push_back({"OPERA", SQL_VARCHAR, 150, 0});
    std::vector<ScriptedRow> rows;
    if (opera) {
      std::vector<std::pair<std::string, std::string>> named = {{"KOLT", list}, {"KOPR", product}};
      for (size_t i = 0; i < values.size(); ++i) {
        named.push_back({"DTO0" + std::to_string(i + 1), values[i]});
      }
      for (size_t i = 0; i < formulas.size(); ++i) {
        named.push_back({"EDTO0" + std::to_string(i + 1), formulas[i]});
      }
      ScriptedRow row = TabpreRow(named);
      row.push_back(*opera);
      rows.push_back(row);
    }
    Db().On(DiscountSeek(product, list)).Returns(columns, rows);
  }
  // A customer on the default list 01P, product P1 at 1000 net, VAT 19, no
  // additional tax, no discounts.
  void PlainWorld() {
    Settings("TABPP01P");
    Customer("");
    Tax("P1", std::nullopt);
    Vat("P1", "19");
    PriceRow("P1", "01P", "N", "1000");
    DiscountRow("P1", "01P", std::nullopt);
  }
};

}  // namespace orderstest
