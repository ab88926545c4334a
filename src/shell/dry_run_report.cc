/*
 * Builds the dry-run text in a fixed order: each reported order with its lines and totals, or "no
 * new orders"; then the held orders, the problems, and the commit verdict. Numbers are written as
 * statements carry them, through db::Literal.
 */
#include "shell/dry_run_report.h"

#include "db/literals.h"

namespace shell {

namespace {

// A number as plain decimal text, as statements carry it.
std::string Num(double value) { return db::Literal(db::Value::Number(value)); }

// Lines and order totals share this one format, so the net, tax and gross columns read alike in
// both.
std::string Values(const orders::LineValues& values) {
  return "net " + Num(values.net) + "  tax " + Num(values.tax) + "  gross " +
         Num(values.gross);
}

}  // namespace

std::string DryRunReport(const orders::ImportReport& report,
                         const orders::ImportSummary& summary,
                         const std::vector<std::string>& problems) {
  std::string text = "dry run: the order cycle ends with ROLLBACK TRANSACTION; nothing stays\n";
  for (const orders::ReportedOrder& order : report.orders) {
    text += "order " + order.orderId + ": NVV " + order.number + " of seller " + order.seller +
            ", customer " + order.customer +
            (order.branch.empty() ? "" : " branch " + order.branch) + "\n";
    // A set-aside order keeps its header line but gets no lines and no totals.
    if (order.set_aside) {
      text += "  not imported: its document key is taken (it stays new)\n";
      continue;
    }
    for (const orders::ReportedLine& line : order.lines) {
      const auto& d = line.price.discounts;
      // The four list discounts are printed in order, separated by slashes.
      text += "  line " + line.lineId + ": " + line.product + " x " + Num(line.quantity) +
              "  price " + Num(line.price.price) + "  list discounts " + Num(d[0]) + "/" +
              Num(d[1]) + "/" + Num(d[2]) + "/" + Num(d[3]) + "  line discount " +
              Num(line.handheld_discount) + "%  VAT " + Num(line.vat) + "%  " +
              Values(line.values) + "\n";
    }
    text += "  totals: " + Values(order.totals) + "\n";
  }
  // This line is printed whenever no order was reported, even when held orders follow it.
  if (report.orders.empty()) text += "no new orders\n";
  if (!report.held.empty()) {
    text += "would be held (refused by the ERP, tried again when changed, after the wait or "
            "on --retry-order):\n";
    for (const orders::HeldOrder& order : report.held) {
      text += "  order " + order.order_id + " of seller " + order.seller + ", customer " +
              order.customer + ": " + order.reason + "\n";
    }
  }
  if (!problems.empty()) {
    text += "problems:\n";
    for (const std::string& problem : problems) text += "  " + problem + "\n";
  }
  // Only would_commit decides the closing line; its counts come from the summary, not from the
  // orders listed above.
  text += summary.would_commit
              ? "would commit: " + std::to_string(summary.orders) + " order(s), " +
                    std::to_string(summary.lines) + " line(s)\n"
              : std::string("would roll back: nothing would be imported\n");
  return text;
}

}  // namespace shell
