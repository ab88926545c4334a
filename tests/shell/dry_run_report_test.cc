// The dry run's printed report: orders with their numbers and lines, an order
// set aside, the problems and the outcome.
#include "shell/dry_run_report.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// Builds one imported order with one line, and one set-aside order that has no branch. The whole
// report text is compared exactly.
TEST(DryRunReportTest, OrdersLinesTotalsProblemsAndOutcome) {
  orders::ImportReport report;
  orders::ReportedOrder first;
  first.orderId = "P1";
  first.seller = "V01";
  first.number = "0000000007";
  first.customer = "C1";
  first.branch = "001";
  orders::ReportedLine line;
  line.lineId = "1";
  line.product = "A-100";
  line.quantity = 3;
  line.handheld_discount = 10;
  line.vat = 19;
  line.price.price = 1000.5;
  // The four list discounts print joined by slashes, and 1000.5 prints without trailing zeros.
  line.price.discounts = {5, 2.5, 0, 0};
  // The values are net, tax and gross. With a single line, the order totals equal that line's
  // values.
  line.values = {2700, 513, 3213};
  first.lines = {line};
  first.totals = line.values;
  orders::ReportedOrder second;
  second.orderId = "P2";
  second.seller = "V01";
  second.number = "0000000008";
  second.customer = "C2";
  // A set-aside order prints a note that it was not imported instead of its lines. Its empty
  // branch leaves the branch words out of its heading.
  second.set_aside = true;
  report.orders = {first, second};
  orders::ImportSummary summary;
  summary.would_commit = true;
  summary.orders = 1;
  summary.lines = 1;

  // The problems passed in print under their own heading, one indented line each, before the
  // commit summary.
  EXPECT_EQ(DryRunReport(report, summary, {"Problema -> Pedido P2 no importado"}),
            "dry run: the order cycle ends with ROLLBACK TRANSACTION; nothing stays\n"
            "order P1: NVV 0000000007 of seller V01, customer C1 branch 001\n"
            "  line 1: A-100 x 3  price 1000.5  list discounts 5/2.5/0/0  line discount 10%  "
            "VAT 19%  net 2700  tax 513  gross 3213\n"
            "  totals: net 2700  tax 513  gross 3213\n"
            "order P2: NVV 0000000008 of seller V01, customer C2\n"
            "  not imported: its document key is taken (it stays new)\n"
            "problems:\n"
            "  Problema -> Pedido P2 no importado\n"
            "would commit: 1 order(s), 1 line(s)\n");
}

TEST(DryRunReportTest, OrdersThatWouldBeHeldAreNamedWithTheirReason) {
  orders::ImportReport report;
  orders::HeldOrder held;
  held.order_id = "P3";
  held.seller = "V02";
  held.customer = "C9";
  held.reason = "The INSERT statement conflicted with the CHECK constraint \"CK_PRODUCTO\"";
  report.held = {held};
  orders::ImportSummary summary;
  const std::string text = DryRunReport(report, summary, {});
  // A held order is listed with its seller, customer and refusal reason under the heading that
  // explains when it is tried again.
  EXPECT_NE(text.find("would be held (refused by the ERP, tried again when changed, after the "
                      "wait or on --retry-order):\n"
                      "  order P3 of seller V02, customer C9: The INSERT statement conflicted "
                      "with the CHECK constraint \"CK_PRODUCTO\"\n"),
            std::string::npos)
      << text;
  // With no held orders, the heading is left out entirely.
  EXPECT_EQ(DryRunReport({}, summary, {}).find("would be held"), std::string::npos);
}

}  // namespace
}  // namespace shell
