// The statement texts of one order import. The set-based statements are
// composed once, at the start of the cycle, so that the time written in every
// header's OBS and the date of the markings are those of the cycle's start;
// the per-row statements (a header's number, a line's price) are composed as
// the rows are walked. Every value placed in a text goes through the literal
// rules, so handheld data cannot break or change a statement.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/tinicio.h"
#include "db/literals.h"
#include "db/value.h"

namespace orders {

using db::CollationClause;

// "( Norvo Móvil : hh:mm:ss )" cut to 50 characters.
std::string MobileObservation(const std::string& time);

struct ImportStatements {
  std::string drop_headers;      // DROP TABLE #PASO_PDAENCA
  std::string drop_lines;        // DROP TABLE #PASO_PDADETA
  std::string xact_abort;        // SET XACT_ABORT ON, before the transaction
  std::string begin;             // BEGIN TRANSACTION
  std::string stage_headers;     // SELECT TOP (n) ... INTO #PASO_PDAENCA
  std::string read_headers;      // SELECT * FROM #PASO_PDAENCA, in order of capture
  std::string head_office;       // SUENDO of 'CASAMATRIZ' deliveries
  std::string read_collisions;   // staged headers whose document key is taken
  std::string drop_collisions;   // ... removed from the staging table
  std::string insert_headers;    // INSERT INTO PDAENCA
  std::string take_keys;         // IDPDAENCA back into the staging table
  std::string stage_lines;       // SELECT ... INTO #PASO_PDADETA
  std::string product_data;      // MAEPR values of each line
  std::string read_lines;        // the lines to price, with their header
  std::string link_lines;        // IDPDAENCA and SUENDO of each line
  std::string insert_lines;      // INSERT INTO PDADETA
  std::string mark_orders;       // FECHA_PROCESO of the imported orders
  std::string mark_lines;        // FECHA_ULTIMA_MODIFICACION of their lines
  std::string validate_headers;  // VALIDO='S' in PDAENCA
  std::string validate_lines;    // VALIDO='S' in PDADETA
  std::string totals;            // VANEDO, VABRDO from the lines
  std::string verify;            // per staged order: what was read and inserted
  std::string check_transaction; // fails unless exactly one transaction is open
  std::string commit;            // COMMIT TRANSACTION
  std::string rollback;          // ROLLBACK TRANSACTION
};

// Which pending orders an import may stage. Empty lists restrict nothing:
// the staging statement is then exactly the unrestricted one.
struct StagingFilter {
  // Only these ID_PEDIDO (an attempt on part of a failed import's orders).
  std::vector<std::string> only;
  // Never these ID_PEDIDO (orders held after the ERP refused them).
  std::vector<std::string> excluded;
};

// Every set-based statement of an import. `time` is the cycle's time of day
// (hh:mm:ss), `today` its date. `filter` adds "AND E.ID_PEDIDO IN (...)" and
// "AND E.ID_PEDIDO NOT IN (...)" (quoted literals) to the staging of headers;
// the lines follow the staged headers.
ImportStatements ComposeImportStatements(const config::TInicio& ini,
                                         const std::string& collationClause,
                                         const std::string& time, const db::Date& today,
                                         const StagingFilter& filter = {});

// The orders of `orderIds` that the destination shows processed: one row
// (ID_PEDIDO) per such order. Settles whether an import whose commit went
// unanswered committed: it marked every order it imported, inside the
// transaction.
std::string ProcessedOrdersQuery(const config::TInicio& ini,
                                 const std::vector<std::string>& orderIds);

// "[" + cDSN + "].dbo.PDAENCA", the inbox headers as the import names them.
std::string InboxHeaders(const config::TInicio& ini);

// "UPDATE #PASO_PDAENCA SET NUDO=<number> WHERE ID_PEDIDO =<id> ".
std::string NumberUpdate(const std::string& number, const std::string& orderId);

// NumberUpdate for many orders (order id, number): the same writes, a
// thousand orders per statement. An id given twice keeps its last number.
std::vector<std::string> NumberUpdates(
    const std::vector<std::pair<std::string, std::string>>& numbers);

// The values a priced line is written with.
struct PricedLineUpdate {
  std::string number;  // the header's new NUDO
  double price = 0;    // ERP net unit price
  double net = 0;      // VANELI
  double gross = 0;    // VABRLI
  double discounts[4] = {0, 0, 0, 0};
  std::string lineId;   // ID_DETALLE_PEDIDO
  std::string orderId;  // ID_PEDIDO
};

// "UPDATE #PASO_PDADETA SET NUDO=...,PPPRNE=...,PPPRNELT=...,VANELI=...,
// VABRLI=...,DCTO1=...,...,DCTO4=... WHERE ID_DETALLE_PEDIDO=... AND
// ID_PEDIDO=..." (identifiers without trailing blanks).
std::string LinePriceUpdate(const PricedLineUpdate& line);

// LinePriceUpdate for many lines: the same writes, the values given as a
// VALUES list joined to the staged lines. A statement holds at most two
// thousand lines, and only lines whose numbers share one exact decimal type
// (a VALUES column takes the type that holds all its numbers; within 38
// digits that type holds each literal exactly, so every value is stored as
// the line's own UPDATE stores it).
std::vector<std::string> LinePriceUpdates(const std::vector<PricedLineUpdate>& lines);

}  // namespace orders
