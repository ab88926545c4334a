// Held orders: handheld orders the ERP refused, kept out of the order import
// until there is reason to try them again, so that one refused order does not
// hold back the others.
//
// The record is the service's own SQLite file bases/held_orders.db (mode
// 0600): one row per held order with its seller, customer, the driver's text,
// when it was held and last tried, and a fingerprint of its rows in the
// destination. Every operation opens the file, works and closes it again, so
// another process (`--retry-order`) can change it while the service runs; the
// next cycle sees the change.
//
// A held order is tried again when its header or lines in the destination
// differ from the fingerprint recorded, when `Reintentar pedidos` minutes have
// passed since it was last tried, or when a retry was asked for it.
//
// A file that cannot be read as this record (not SQLite, damaged, another
// format) is never replaced, repaired or emptied: every operation fails with
// error() naming the file, and the file stays as it is for the operator to
// move aside. Holds are thus never dropped without a word.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/session.h"
#include "db/value.h"

namespace orders {

inline constexpr const char* kHeldOrdersFileName = "held_orders.db";

using HeldClock = std::chrono::system_clock;

struct HeldOrder {
  std::string order_id;   // ID_PEDIDO
  std::string seller;     // KOFUDO (ID_VENDEDOR)
  std::string customer;   // ID_CUENTA
  std::string reason;     // the driver's text of the refusal
  HeldClock::time_point held_since;  // when it was first held
  HeldClock::time_point last_tried;  // when it was last refused
  std::string fingerprint;  // of its rows when last refused (HeldFingerprints)
  bool retry_requested = false;  // --retry-order: try it at the next cycle
};

// The problem line of a newly held order:
// "Problema -> pedido <ID_PEDIDO> (vendedor V, cliente C) rechazado: <text>".
std::string HeldOrderProblem(const std::string& order_id, const std::string& seller,
                             const std::string& customer, const std::string& reason);

// The SELECT that reads what the import reads of the given orders from the
// destination `destination_base`: each order's header (CABECERA_PEDIDOS)
// left-joined with its lines (DETALLE_PEDIDOS), one row per line (one with
// empty line columns for an order without lines), ID_PEDIDO first. Empty when
// `order_ids` is empty.
std::string HeldRowsQuery(const std::string& destination_base,
                          const std::vector<std::string>& order_ids);

// Each order's fingerprint from the rows of HeldRowsQuery, each row its
// values in column order (ID_PEDIDO first): a digest of every value of its
// rows, independent of the order in which the rows came. Equal rows give
// equal fingerprints; any changed, added or removed value changes it.
std::map<std::string, std::string> HeldFingerprints(
    const std::vector<std::vector<db::Value>>& rows);

// Runs HeldRowsQuery on the current connection and gives the fingerprints of
// the orders found. An order missing from the result (gone, or the query
// failed and the cursor layer reported it) has no entry.
std::map<std::string, std::string> ReadHeldFingerprints(
    db::Session& session, const std::string& destination_base,
    const std::vector<std::string>& order_ids);

// What asking for a retry found.
enum class RetryRequest { kSet, kNotHeld, kFailed };

class HeldOrders {
 public:
  explicit HeldOrders(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  // Why the last operation that returned false (or kFailed) failed.
  const std::string& error() const { return error_; }

  // Records `order` (id, seller, customer, reason, fingerprint) as refused at
  // `now`, creating the file when it does not exist. An order held already
  // keeps its held_since; its reason and fingerprint are replaced, last_tried
  // becomes `now` and a retry asked for it is spent. `announce` (optional)
  // is set true when the order was not held before or its reason changed:
  // then its problem line is due, otherwise it was told already.
  bool Hold(const HeldOrder& order, HeldClock::time_point now, bool* announce = nullptr);

  // Forgets the order (it was imported, or is no longer pending). Not being
  // held is no failure.
  bool Release(const std::string& order_id);

  // Every held order, by order id. An absent file is an empty record.
  bool List(std::vector<HeldOrder>* orders);

  // The held orders a cycle at `now` leaves out of its staging: held, with no
  // retry asked, tried less than `retry_after` ago (a last try later than
  // `now`, from a clock since set back, counts as long ago), and with a current
  // fingerprint equal to the recorded one. `current` holds the fingerprints
  // read now; an order without an entry there is compared by time and retry
  // alone (a failed read does not release every hold at once).
  bool Excluded(const std::map<std::string, std::string>& current, HeldClock::time_point now,
                std::chrono::minutes retry_after, std::vector<std::string>* order_ids);

  // The order was tried at `now` and the try ended without a verdict on it
  // (the cycle ended for another reason): the wait starts again and a retry
  // asked for it is spent. Not being held is no failure.
  bool MarkTried(const std::string& order_id, HeldClock::time_point now);

  // Asks for the order to be tried at the next cycle.
  RetryRequest RequestRetry(const std::string& order_id);

 private:
  std::filesystem::path file_;
  std::string error_;
};

}  // namespace orders
