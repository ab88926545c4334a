// The handheld-order fixture of the real-server tests: a small ERP with a
// price list and handheld orders staged in the destination.
#include "support/order_fixture.h"

#include <utility>

namespace testsupport::order_fixture {

namespace {

// Wraps text in single quotes to make a T-SQL string literal, e.g. "C001" becomes "'C001'" and ""
// becomes "''"; every value in a FixtureRow is already a literal, so plain numbers go in unquoted.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A row for the ERP side (destination false), which TableName later prefixes with just "dbo.".
FixtureRow Erp(std::string table, std::vector<std::pair<std::string, std::string>> values) {
  return {false, std::move(table), std::move(values)};
}
// A row for the destination side (destination true), which TableName prefixes with the destination
// database name given at load time.
FixtureRow Dest(std::string table, std::vector<std::pair<std::string, std::string>> values) {
  return {true, std::move(table), std::move(values)};
}

// An ERP customer row; C001 is built twice with the same code and different branch and kind, so
// the pair of code and branch tells the rows apart.
FixtureRow Customer(const std::string& code, const std::string& branch, const std::string& kind,
                    const std::string& name, const std::string& list) {
  // An empty list becomes "''", a blank rather than NULL, which is how C001 has no list of its own
  // while C002 names TABPP01P.
  return Erp("MAEEN", {{"KOEN", Quoted(code)},
                       {"SUEN", Quoted(branch)},
                       {"TIPOSUC", Quoted(kind)},
                       {"NOKOEN", Quoted(name)},
                       {"ZOEN", "'Z01'"},
                       {"LVEN", Quoted(list)},
                       {"KOFUEN", "'V01'"},
                       {"DIPRVE", "0"},
                       {"NUVECR", "0"},
                       {"DIASVENCI", "0"}});
}

// An ERP product row; units_per_box goes into RLUD as a bare number, so P003's 0 is stored as the
// number 0, not as NULL.
FixtureRow Product(const std::string& code, const std::string& name, int units_per_box) {
  // The unit, type, VAT and other columns are the same for every product; only code, name and RLUD
  // vary.
  return Erp("MAEPR", {{"KOPR", Quoted(code)},
                       {"NOKOPR", Quoted(name)},
                       {"UD01PR", "'UN'"},
                       {"UD02PR", "'CJ'"},
                       {"RLUD", std::to_string(units_per_box)},
                       {"TIPR", "'FPN'"},
                       {"POIVPR", "19"},
                       {"CAMICO", "1"},
                       {"TTREPR", "1"},
                       {"LTSUBIC", "1"},
                       {"PESOUBIC", "1"}});
}

// A price row of list '01P' for one product; the list key is fixed, so every ListRow belongs to
// the one list that the TABPP row defines.
FixtureRow ListRow(const std::string& code, int price, const std::string& formula,
                   int first_discount, int second_discount) {
  // Only the first unit's price, the formula and the first two discounts vary; the second unit's
  // values, the margins, the other discounts and their formulas are zero or blank.
  return Erp("TABPRE", {{"KOLT", "'01P'"},
                        {"KOPR", Quoted(code)},
                        {"PP01UD", std::to_string(price)},
                        {"PP02UD", "0"},
                        {"MG01UD", "0"},
                        {"MG02UD", "0"},
                        {"DTMA01UD", "0"},
                        {"DTMA02UD", "0"},
                        {"RLUD", "1"},
                        {"ECUACION", Quoted(formula)},
                        {"ECUACIONU2", "''"},
                        {"DTO01", std::to_string(first_discount)},
                        {"EDTO01", "''"},
                        {"DTO02", std::to_string(second_discount)},
                        {"EDTO02", "''"},
                        {"DTO03", "0"},
                        {"EDTO03", "''"},
                        {"DTO04", "0"},
                        {"EDTO04", "''"}});
}

// A destination order header; an empty processed value marks the order as new, and any other value
// marks it as already processed.
FixtureRow Order(const std::string& id, const std::string& customer, const std::string& delivery,
                 const std::string& seller, const std::string& notes, int net, int gross,
                 const std::string& processed) {
  // Times, GPS and dates are the same for every order; in each call below the gross total is the
  // net total times 1.19, e.g. 1000 and 1190 for B.
  return Dest("CABECERA_PEDIDOS", {{"ID_PEDIDO", Quoted(id)},
                                   {"ID_CUENTA", Quoted(customer)},
                                   {"ID_DIRECCION_ENTREGA", Quoted(delivery)},
                                   {"ID_VENDEDOR", Quoted(seller)},
                                   {"NOTAS_VENDEDOR", Quoted(notes)},
                                   {"HORA_INICIO_PEDIDO", "'093000'"},
                                   {"HORA_FIN_PEDIDO", "'094512'"},
                                   {"GPS_LATITUD", "-33.45"},
                                   {"GPS_LONGITUD", "-70.66"},
                                   {"FECHA_INICIO_PEDIDO", "'20240301093000'"},
                                   {"FECHA_ENTREGA_PEDIDO", "'20240304000000'"},
                                   {"MONTO_TOT_PED_C_DTO_S_IMP", std::to_string(net)},
                                   {"MON_TOT_PED_C_DTO_IMP", std::to_string(gross)},
                                   {"TIPO_PEDIDO", "'VENTA'"},
                                   {"FECHA_PROCESO", processed.empty() ? "NULL" : Quoted(processed)}});
}

// A destination order line carrying the handheld's own price and discount, which can differ from
// the list, e.g. A's first line sends 950 at 10 where list 01P holds 1000 with a stored discount
// of 5.
FixtureRow OrderLine(const std::string& order, const std::string& line, const std::string& product,
                     int quantity, int handheld_price, int handheld_discount) {
  // The price list ID is fixed at 'TABPP01P', the same text as CONFIEST's ELISTAVEN and C002's
  // list.
  return Dest("DETALLE_PEDIDOS", {{"ID_PEDIDO", Quoted(order)},
                                  {"ID_DETALLE_PEDIDO", Quoted(line)},
                                  {"CODIGO_ARTICULO", Quoted(product)},
                                  {"ID_LISTA_PRECIO", "'TABPP01P'"},
                                  {"CANTIDAD_PEDIDA", std::to_string(quantity)},
                                  {"PRECIO_UNITARIO_LISTA", std::to_string(handheld_price)},
                                  {"PORCENTAJE_DESCUENTO_APLICADO",
                                   std::to_string(handheld_discount)}});
}

}  // namespace

// Builds the rows in load order: all ERP rows first, then the destination's customers, each order
// header followed by its lines.
std::vector<FixtureRow> FixtureRows() {
  // C001 and C002 appear both as ERP customers and as destination CLIENTES rows, and each product
  // has its own MAEPREM row with EMPRESA '01'.
  return {
      Erp("CONFIEST", {{"EMPRESA", "'01'"},
                       {"MODALIDAD", "'MOVIL'"},
                       {"ESUCURSAL", "'001'"},
                       {"EBODEGA", "'B01'"},
                       {"ELISTAVEN", "'TABPP01P'"}}),
      Customer("C001", "001", "P", "Almacen Uno", ""),
      Customer("C001", "002", "S", "Almacen Uno bodega", ""),
      Customer("C002", "001", "P", "Almacen Dos", "TABPP01P"),
      Product("P001", "Cola 1 litro", 12),
      Product("P002", "Cola 2 litros", 6),
      Product("P003", "Agua 1 litro", 0),
      Erp("MAEPREM", {{"EMPRESA", "'01'"}, {"KOPR", "'P001'"}}),
      Erp("MAEPREM", {{"EMPRESA", "'01'"}, {"KOPR", "'P002'"}}),
      Erp("MAEPREM", {{"EMPRESA", "'01'"}, {"KOPR", "'P003'"}}),
      // OPERA already in the current layout, blank from character 29 on: every
      // pair is a discount.
      Erp("TABPP", {{"KOLT", "'01P'"},
                    {"NOKOLT", "'Lista general'"},
                    {"FEVI", "'20240101'"},
                    {"MELT", "'N'"},
                    {"ECUDEF01UD", "''"},
                    {"ECUDEF02UD", "''"},
                    {"OPERA", "'XX'"}}),
      ListRow("P001", 1000, "", 5, 0),
      ListRow("P002", 1000, "pp01ud*1.1#3", 0, 3),
      ListRow("P003", 500, "PP01UD*2", 0, 0),
      Erp("VENDEDORYNOTA", {{"VENDEDOR", "'V01'"}, {"NUMERONVV", "'0000000041'"}}),

      Dest("CLIENTES", {{"ID_CUENTA", "'C001'"}, {"RAZON_SOCIAL", "'Almacen Uno'"}}),
      Dest("CLIENTES", {{"ID_CUENTA", "'C002'"}, {"RAZON_SOCIAL", "'Almacen Dos'"}}),
      Order(kOrderA, "C001", "CASAMATRIZ", "V01", "Entregar temprano", 4600, 5474, ""),
      OrderLine(kOrderA, "1", "P001", 3, 950, 10),
      OrderLine(kOrderA, "2", "P002", 2, 1000, 0),
      Order(kOrderB, "C002", "CASAMATRIZ", "V01", "", 1000, 1190, ""),
      OrderLine(kOrderB, "1", "P001", 1, 1000, 0),
      Order(kOrderC, "C001", "002", "V02", "", 2000, 2380, ""),
      OrderLine(kOrderC, "1", "P003", 4, 500, 0),
      Order(kOrderD, "C001", "CASAMATRIZ", "V01", "", 9000, 10710, "20240201"),
      OrderLine(kOrderD, "1", "P001", 9, 1000, 0),
  };
}

// E.g. for destination "VELMORA", a CLIENTES row gives "[VELMORA].dbo.CLIENTES" and an ERP MAEEN
// row gives "dbo.MAEEN"; the brackets keep the database name a single identifier.
std::string TableName(const FixtureRow& row, const std::string& destination) {
  return row.destination ? "[" + destination + "].dbo." + row.table : "dbo." + row.table;
}

// Joins column names and literal values with commas in the row's order, so the two lists line up
// one to one.
std::string InsertText(const FixtureRow& row, const std::string& destination) {
  // A row {{"A","1"},{"B","'x'"}} of ERP table T gives "INSERT INTO dbo.T (A,B) VALUES (1,'x')".
  std::string columns, values;
  for (const auto& [column, value] : row.values) {
    columns += (columns.empty() ? "" : ",") + column;
    values += (values.empty() ? "" : ",") + value;
  }
  return "INSERT INTO " + TableName(row, destination) + " (" + columns + ") VALUES (" + values +
         ")";
}

// The fixture as the statements that load it; the ERP side is the current
// database, the destination is reached by its name.
std::vector<std::string> FixtureStatements(const std::string& destination) {
  // One statement for each row, in FixtureRows' order, so ERP rows load before destination rows
  // and each header loads before its lines.
  std::vector<std::string> statements;
  for (const FixtureRow& row : FixtureRows()) statements.push_back(InsertText(row, destination));
  return statements;
}

// Adds the check to DETALLE_PEDIDOS in the named destination; once it is in place, any write that
// sets FECHA_ULTIMA_MODIFICACION to a non-null value on those lines is rejected.
std::string AddBlockingConstraint(const std::string& destination) {
  return "ALTER TABLE [" + destination + "].dbo.DETALLE_PEDIDOS ADD CONSTRAINT " +
         kBlockingConstraint + " CHECK (FECHA_ULTIMA_MODIFICACION IS NULL)";
}

// Removes the same constraint by the same name, so the pair must be run with the same destination.
std::string DropBlockingConstraint(const std::string& destination) {
  return "ALTER TABLE [" + destination + "].dbo.DETALLE_PEDIDOS DROP CONSTRAINT " +
         kBlockingConstraint;
}

}  // namespace testsupport::order_fixture
