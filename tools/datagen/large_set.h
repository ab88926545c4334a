// A deterministic generator of large data sets for tests and benchmarks: an
// ERP (origin) with products, classification, taxes, customers and their
// branches, sellers, price lists (a share of prices and discounts written as
// formulas), an invoice history with its origin orders and open balances; and
// a destination with customers, sellers and new handheld orders.
//
// Every row is a pure function of (seed, table, row number): the same Scale
// gives the same rows, byte for byte, whatever order or batch size they are
// written in, and any row can be recomputed on its own. That is what lets
// ExpectedPrice say what the order import must price for a line without
// reading the database.
//
// Rows are written with multi-row INSERT statements (at most 1000 rows, and a
// few hundred KB, per statement) through the access layer on the session's
// current connection. A side's tables are named "[database].dbo.TABLE", or
// "dbo.TABLE" when its database name is empty (the connection's own database).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/session.h"

namespace datagen {

struct Scale {
  long products = 5000;
  long customers = 2000;
  int branches_per_customer = 3;  // MAEEN rows per KOEN; the first is the principal
  int sellers = 40;               // at most 99 (codes V01..V99)
  int price_lists = 4;            // at most 99 (codes 01P..99P); 01P is the default
  long invoices = 100000;         // FCV documents
  int lines_per_invoice = 4;
  // Share of invoices made from handheld orders (NVV documents with lines of
  // their own, which the invoice lines point to); 5% of those draw on two.
  int from_orders_percent = 50;
  long orders = 200;              // new handheld orders in the destination
  int lines_per_order = 10;       // at most products / 2
  std::uint64_t seed = 1;

  // 5,000 products, 2,000 customers, 100,000 invoices of 4 lines, 200 orders
  // of 10 lines.
  static Scale Issue();
  // A few dozen rows per table, for tests.
  static Scale Small();
};

// "" when the scale can be generated, else what is wrong with it.
std::string CheckScale(const Scale& scale);

// The company, modality, branch and warehouse of the generated ERP: the
// values a TInicio needs to run the cycles over it.
inline constexpr const char* kCompany = "01";
inline constexpr const char* kModality = "MOVIL";
inline constexpr const char* kBranch = "001";
inline constexpr const char* kWarehouse = "B01";
inline constexpr const char* kDefaultList = "TABPP01P";

// Codes of the generated rows, from their 0-based numbers.
std::string ProductCode(long product);    // P000001 ...
std::string CustomerCode(long customer);  // C000001 ...
std::string BranchCode(int branch);       // 001 (principal), 002 ...
std::string SellerCode(int seller);       // V01 ...
std::string ListCode(int list);           // 01P ...
std::string OrderId(long order);          // PDA-000001-20240301 ...

// Told after each statement: the table and the rows written to it so far.
using Progress = std::function<void(const std::string& table, long rows)>;

// Fills the ERP's tables (they must exist and be empty). False with the
// driver's text and the failing statement's start in `error`.
bool FillOrigin(db::Session& session, const std::string& origin, const Scale& scale,
                std::string* error, const Progress& progress = {});

// Fills the destination's CLIENTES, VENDEDORES and the scale's new handheld
// orders 0 .. orders-1 (CABECERA_PEDIDOS / DETALLE_PEDIDOS without FECHA_PROCESO).
bool FillDestination(db::Session& session, const std::string& destination, const Scale& scale,
                     std::string* error, const Progress& progress = {});

// Has the server make the statistics of `database` (the current one when
// empty). A database just filled has none, and a planner without them guesses
// few rows and loops where it should hash; a running server keeps them
// current on its own, so a set is measured after this. Not for tests that
// make databases side by side: on the T-SQL engine it can collide with another
// session's CREATE DATABASE ("tuple concurrently updated").
bool UpdateStatistics(db::Session& session, const std::string& database, std::string* error);

// Adds the new handheld orders first .. first+count-1 (first >= scale.orders
// for orders beyond the initial ones); their ids go to `ids` in that order.
bool AddOrders(db::Session& session, const std::string& destination, const Scale& scale,
               long first, long count, std::vector<std::string>* ids, std::string* error);

// ---- What the data says, for checks -------------------------------------------

// How a price-list row's price is given.
enum class PriceKind {
  kStored,             // PP01UD, no formula
  kInactiveFormula,    // an upper-case formula, PP01UD stands
  kFactor,             // pp01ud*1.1#3
  kDiscountFactor,     // pp01ud*{5}#3
  kPerUnit,            // pp02ud/rlud#3 (RLUD from the product)
  kConstant,           // pp01ud*margen#3 (MARGEN, a constant of PNOMDIM)
  kValueCondition,     // [0,10,caprco1,pp01ud][11,99999,caprco1,pp01ud*0.9]#3
  kDateCondition,      // [f(..),f(..),f(hoy),pp01ud*1.05][...]#3
  kListReference,      // <01P>pp01ud*0.9#3, PP01UD 0
  kInactiveReference,  // <01P>PP01UD*0.9#3 with PP01UD 0: used all the same
};
inline constexpr int kPriceKinds = 10;

// How a discount pair is given.
enum class DiscountKind {
  kStored,           // the value column
  kInactiveFormula,  // an upper-case formula, the value stands
  kOwnValue,         // dtoNN+2
  kMargin,           // mg01ud/2
  kValueCondition,   // [0,10,caprco1,3][11,99999,caprco1,5]
  kNumber,           // 2.5
};
inline constexpr int kDiscountKinds = 6;

// One product's row of one list, with the answer the ERP's pricing gives.
struct ListRowFacts {
  double stored_price = 0;  // PP01UD
  std::string price_formula;  // ECUACION
  PriceKind price_kind = PriceKind::kStored;
  std::array<double, 4> stored_discounts{};  // DTO01 .. DTO04
  std::array<std::string, 4> discount_formulas;  // EDTO01 .. EDTO04
  std::array<DiscountKind, 4> discount_kinds{};
  bool gross = false;  // the list's MELT is "B"
  double price = 0;    // the net unit price of the first unit
  std::array<double, 4> discounts{};  // DCTO1 .. DCTO4 as the places take them
};
ListRowFacts ListRowOf(const Scale& scale, int list, long product);

// The VAT percentage and additional tax code the pricing reads for a product
// (VAT 0 for a product without its company row; no code when it carries no
// tax, a rate of 0, or one that does not apply to sales).
struct ProductTaxes {
  double vat = 0;
  std::string additional_tax;  // empty: none
};
ProductTaxes ProductTaxesOf(const Scale& scale, long product);

// The list that prices a customer's branch (its LVEN, else the default).
int ListOf(const Scale& scale, long customer, int branch);

// The net unit price and discounts an order line of `product` for `customer`
// delivered to `branch` gets from the ERP's pricing.
struct Price {
  double price = 0;
  std::array<double, 4> discounts{};
};
Price ExpectedPrice(const Scale& scale, long customer, int branch, long product);

}  // namespace datagen
