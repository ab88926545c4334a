// qv-datagen: fills an ERP (origin) and a destination database with a large,
// deterministic data set, or adds handheld orders to a filled destination.
//
//   qv-datagen --origin "DSN=QVTSQL;UID=u;PWD=p" --origin-db ERP --destination-db VELMORA
//              --create-schema --products 5000 --customers 2000 --invoices 100000
//              --invoice-lines 4 --orders 200 --order-lines 10 --seed 1
//
// With one connection (no --destination) the destination is reached from the
// origin's connection by three-part names, as the service reaches it.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/trace.h"
#include "db/odbc_connection.h"
#include "db/statement.h"
#include "large_set.h"
#include "platform/headless_platform.h"
#include "schema_script.h"

namespace {

// Builds the session's ODBC object from only the DSN, UID and PWD attributes of the connection
// string, so any other attribute in the string is not passed on; the result is the object's own
// success flag.
bool Connect(db::Session& session, const std::string& connection) {
  using datagen::ConnectionAttribute;
  session.OODBC = db::TOdbc::New(session.platform, ConnectionAttribute(connection, "DSN"),
                                 ConnectionAttribute(connection, "UID"),
                                 ConnectionAttribute(connection, "PWD"));
  return session.OODBC->lSuccess;
}

bool Use(db::Session& session, const std::string& database, std::string* error) {
  // An empty name keeps the connection's current database, so the callers can pass an option that
  // was never given.
  if (database.empty()) return true;
  return db::EJECUTESQL(session, "USE [" + database + "]", error);
}

// Creates `database` when missing, makes it current, then runs the script file in it. On an empty
// `database` no database is created and the script runs in the current one.
bool CreateSchema(db::Session& session, const std::string& database, const std::string& file,
                  std::string* error) {
  // The whole file is read before the server is touched, so an unreadable file fails without
  // creating a database.
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read " + file;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const bool made = database.empty() ||
                    db::EJECUTESQL(session, "IF DB_ID('" + database + "') IS NULL CREATE DATABASE [" +
                                                database + "]",
                                   error);
  // The steps run in order and stop at the first failure, which leaves its own text in `error`;
  // the script must run after USE so its tables land in that database.
  return made && Use(session, database, error) &&
         datagen::RunSchemaScript(session, text.str(), error);
}

// Elapsed wall time in seconds since `since`, on the monotonic clock, for the progress line and
// the final summary.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Fills an ERP and a destination database with a large deterministic data set"};
  // Starts from the issue sizes; options given on the command line overwrite these fields while
  // parsing.
  datagen::Scale scale = datagen::Scale::Issue();
  std::string preset = "issue";
  std::string origin_connection, destination_connection, origin_db, destination_db;
  std::string schema_dir = QV_SCHEMA_DIR;
  bool create_schema = false;
  // A negative first order means "not given": it is replaced by scale.orders, so added orders
  // follow the initial ones.
  long add_orders = 0, first_order = -1;
  bool quiet = false;

  app.add_option("--preset", preset, "Starting sizes: issue or small")
      ->check(CLI::IsMember({"issue", "small"}));
  auto* products = app.add_option("--products", scale.products, "Products");
  auto* customers = app.add_option("--customers", scale.customers, "Customers");
  auto* branches = app.add_option("--branches", scale.branches_per_customer,
                                  "Branches per customer (the first is the principal)");
  auto* sellers = app.add_option("--sellers", scale.sellers, "Sellers (at most 99)");
  auto* lists = app.add_option("--lists", scale.price_lists, "Price lists (at most 99)");
  auto* invoices = app.add_option("--invoices", scale.invoices, "Invoices (FCV)");
  auto* invoice_lines = app.add_option("--invoice-lines", scale.lines_per_invoice,
                                       "Lines per invoice");
  auto* from_orders = app.add_option("--from-orders", scale.from_orders_percent,
                                     "Percentage of invoices made from an order (NVV)");
  auto* orders = app.add_option("--orders", scale.orders, "New handheld orders");
  auto* order_lines = app.add_option("--order-lines", scale.lines_per_order, "Lines per order");
  auto* seed = app.add_option("--seed", scale.seed, "Seed of the data");
  app.add_option("--origin", origin_connection,
                 "ODBC connection string of the origin (DSN=...;UID=...;PWD=...)")
      ->required();
  app.add_option("--destination", destination_connection,
                 "ODBC connection string of the destination; without it the origin's "
                 "connection reaches the destination database by name");
  app.add_option("--origin-db", origin_db, "The ERP database (USE on the origin connection)");
  app.add_option("--destination-db", destination_db, "The destination database");
  app.add_flag("--create-schema", create_schema,
               "Create the databases when missing and the tables of quorix.sql and "
               "velmora.sql first");
  app.add_option("--schema-dir", schema_dir, "Where quorix.sql and velmora.sql are");
  app.add_option("--add-orders", add_orders,
                 "Only add this many new handheld orders to the destination");
  app.add_option("--first-order", first_order,
                 "Number of the first order added (default: --orders, after the initial ones)");
  app.add_flag("--quiet", quiet, "No progress lines");
  CLI11_PARSE(app, argc, argv);

  // The preset gives the sizes the command line does not.
  if (preset == "small") {
    const datagen::Scale small = datagen::Scale::Small();
    // Only fields whose option was not given take the small value. For example, --preset small
    // --products 100 keeps 100 products and takes every other size from Scale::Small().
    auto keep = [](CLI::Option* option, auto& field, auto value) {
      if (option->count() == 0) field = value;
    };
    keep(products, scale.products, small.products);
    keep(customers, scale.customers, small.customers);
    keep(branches, scale.branches_per_customer, small.branches_per_customer);
    keep(sellers, scale.sellers, small.sellers);
    keep(lists, scale.price_lists, small.price_lists);
    keep(invoices, scale.invoices, small.invoices);
    keep(invoice_lines, scale.lines_per_invoice, small.lines_per_invoice);
    keep(from_orders, scale.from_orders_percent, small.from_orders_percent);
    keep(orders, scale.orders, small.orders);
    keep(order_lines, scale.lines_per_order, small.lines_per_order);
    keep(seed, scale.seed, small.seed);
  }
  // A bad scale exits with 2 before any connection is made; connection and database failures exit
  // with 1.
  if (const std::string wrong = datagen::CheckScale(scale); !wrong.empty()) {
    std::cerr << "qv-datagen: " << wrong << "\n";
    return 2;
  }

  ui::HeadlessPlatform platform(std::cerr);
  config::MonitorTrace trace(".");
  db::Session origin(platform, trace);
  db::Session destination_session(platform, trace);
  const bool separate = !destination_connection.empty();
  // Without --destination both names refer to the origin session, so every destination step below
  // runs on the origin's connection.
  db::Session& destination = separate ? destination_session : origin;
  std::string error;
  if (!Connect(origin, origin_connection) ||
      (separate && !Connect(destination_session, destination_connection))) {
    std::cerr << "qv-datagen: cannot connect\n";
    return 1;
  }
  // On its own connection the destination database is made current by USE and its tables are named
  // dbo.TABLE. On the shared connection it is reached by its name, as [db].dbo.TABLE.
  const std::string destination_name = separate ? "" : destination_db;

  const auto started = std::chrono::steady_clock::now();
  datagen::Progress progress;
  if (!quiet) {
    // The carriage return rewrites one status line in place; fail prints a newline first so its
    // message starts below that line.
    progress = [&](const std::string& table, long rows) {
      std::fprintf(stderr, "\r%-40s %10ld rows  %7.1f s", table.c_str(), rows, Seconds(started));
    };
  }
  auto fail = [&](const std::string& what) {
    std::cerr << "\nqv-datagen: " << what << ": " << error << "\n";
    return 1;
  };

  // On its own connection the destination is the current database.
  auto use_destination = [&]() { return !separate || Use(destination, destination_db, &error); };

  // Add-orders mode skips schema creation and the fills. It only makes both databases current and
  // appends orders to a destination already filled.
  if (add_orders > 0) {
    std::vector<std::string> ids;
    if (!Use(origin, origin_db, &error) || !use_destination() ||
        !datagen::AddOrders(destination, destination_name, scale,
                            first_order < 0 ? scale.orders : first_order, add_orders, &ids,
                            &error)) {
      return fail("adding orders");
    }
    // The ids go to stdout one per line, while all messages go to stderr, so the ids can be piped
    // on their own.
    for (const std::string& id : ids) std::cout << id << "\n";
    return 0;
  }

  // The destination tables are made first. On a shared connection this leaves the destination as
  // the origin connection's current database until the ERP's CreateSchema switches it.
  if (create_schema) {
    const std::string velmora = schema_dir + "/velmora.sql";
    const std::string quorix = schema_dir + "/quorix.sql";
    // One connection: the destination's tables are made in its database with
    // USE (DDL by three-part names is not for every server).
    if (separate ? !CreateSchema(destination, destination_db, velmora, &error)
                 : !CreateSchema(origin, destination_db, velmora, &error)) {
      return fail("creating the destination tables");
    }
    if (!CreateSchema(origin, origin_db, quorix, &error)) return fail("creating the ERP tables");
  }
  // Repeated after schema creation because CreateSchema may have left the origin connection in
  // another database. The ERP fill below names its tables relative to the current database.
  if (!Use(origin, origin_db, &error)) return fail("opening the ERP database");
  if (!use_destination()) return fail("opening the destination database");
  // An empty name makes FillOrigin write dbo.TABLE, which resolves against the database made
  // current just above.
  if (!datagen::FillOrigin(origin, "", scale, &error, progress)) return fail("filling the ERP");
  // Measured from before schema creation, so the reported ERP time includes creating the tables.
  const double origin_seconds = Seconds(started);
  if (!datagen::FillDestination(destination, destination_name, scale, &error, progress)) {
    return fail("filling the destination");
  }
  // Runs after both fills, since freshly filled tables have no statistics; the origin's are made
  // in its current database and the destination's by the same name the fill used.
  if (!datagen::UpdateStatistics(origin, "", &error) ||
      !datagen::UpdateStatistics(destination, destination_name, &error)) {
    return fail("making the statistics");
  }
  std::fprintf(stderr, "\nqv-datagen: ERP filled in %.1f s, destination in %.1f s\n",
               origin_seconds, Seconds(started) - origin_seconds);
  return 0;
}
