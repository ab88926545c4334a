#include "shell/explain_price.h"
#include "shell/startup.h"

#include <vector>

#include "db/literals.h"
#include "db/lookups.h"
#include "orders/formula_observer.h"
#include "orders/price_resolution.h"
#include "shell/order_cycle.h"
#include "platform/platform.h"

namespace shell {

namespace {

std::string RightTrim(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Prints price steps and formula steps as one indented outline. The resolver
// reports a step after the formulas it evaluated for it, and a value
// condition after the nested evaluation of its tested expression, so a step's
// deeper lines are held until the step that owns them arrives and are then
// printed under it.
class OutlinePrinter : public orders::PriceObserver, public orders::FormulaObserver {
 public:
  explicit OutlinePrinter(std::ostream& out) : out_(out) {}

  void OnPriceStep(orders::PriceStep step, const std::string& text) override {
    Place(0, orders::StepName(step), text);
  }
  void OnStep(int depth, orders::FormulaStep step, const std::string& text) override {
    Place(depth + 1, orders::StepName(step), text);
  }
  // Prints whatever no step claimed.
  void Flush() {
    for (std::string& lines : held_) {
      out_ << lines;
      lines.clear();
    }
  }

 private:
  // `level` 0 is a price step, 1 a step of the evaluated formula, 2 and on
  // the steps of nested evaluations.
  void Place(int level, const char* name, const std::string& text) {
    const size_t at = static_cast<size_t>(level);
    if (held_.size() < at + 2) held_.resize(at + 2);
    std::string block = std::string(2 * at, ' ') + name + ": " + text + "\n" + held_[at + 1];
    held_[at + 1].clear();
    if (at == 0) {
      out_ << block;
    } else {
      held_[at] += block;
    }
  }

  std::ostream& out_;
  std::vector<std::string> held_;  // per level, the lines waiting for their step
};

// The branch the order import prices at, and how it came to be, on `out`.
// Nothing when the main branch look-up failed.
std::optional<std::string> ImportBranch(ProcessContext& ctx, const std::string& customer,
                                        const std::optional<std::string>& given,
                                        std::ostream& out) {
  const std::string branch = RightTrim(given.value_or(""));
  if (!branch.empty() && branch != kMainBranchName) {
    out << "branch: " << db::QuoteText(branch) << " as given\n";
    return branch;
  }
  db::SqlRow row;
  const bool found = db::SEEKSQL(ctx, "MAEEN", row, {"KOEN", "TIPOSUC"},
                                 {db::Value::Text(customer), db::Value::Text("P")}, "SUEN");
  if (!found && row.empty()) return std::nullopt;  // the query failed (reported)
  if (!found) {
    out << "branch: " << db::QuoteText(kMainBranchName) << ", customer "
        << db::QuoteText(customer)
        << " has no main branch (MAEEN TIPOSUC 'P'); the order import keeps the name\n";
    return std::string(kMainBranchName);
  }
  const std::string main = RightTrim(db::VCC(ctx, row, "SUEN").text());
  out << "branch: " << db::QuoteText(main) << ", the main branch of customer "
      << db::QuoteText(customer) << " (MAEEN TIPOSUC 'P'), as the order import takes "
      << db::QuoteText(kMainBranchName) << "\n";
  return main;
}

std::string ResultLine(const orders::ResolvedPrice& price) {
  return "result: price " + db::NACSB(price.price) + ", " +
         orders::DiscountsText(price.discounts);
}

}  // namespace

int ExplainPrice(ProcessContext& ctx, const ExplainPriceArguments& args, std::ostream& out,
                 std::ostream& err, orders::Clock clock) {
  // The order import passes its codes without trailing blanks.
  const std::string customer = RightTrim(args.customer);
  const std::string product = RightTrim(args.product);
  const std::string& company = ctx.ini.cEmpresa;
  const std::string& modality = ctx.ini.cModalidad;
  out << "price of product " << db::QuoteText(product) << " for customer "
      << db::QuoteText(customer) << " (company " << db::QuoteText(company) << ", modality "
      << db::QuoteText(modality) << ")\n";

  const std::optional<std::string> branch = ImportBranch(ctx, customer, args.branch, out);
  if (!branch) {
    out << "result: price not known, the main branch could not be read\n";
    err << "quorix-velmora: the main branch of customer " << db::QuoteText(customer)
        << " could not be read\n";
    return kExitPriceNotKnown;
  }

  // The order cycle's own pricing machinery, as a fresh import has it.
  OrderCycle cycle(ctx, std::move(clock));
  OutlinePrinter printer(out);
  cycle.resolver().set_observer(&printer);
  cycle.evaluator().set_observer(&printer);
  const orders::ResolvedPrice price =
      cycle.resolver().RESUELVEPRECIO(modality, product, customer, *branch, company);
  printer.Flush();

  switch (price.status) {
    case orders::PriceStatus::kPriced:
      out << ResultLine(price) << "\n";
      return ui::kExitOk;
    case orders::PriceStatus::kNoSettingsRow:
      out << "result: no price; the order import stops with \"" << orders::kNoSettingsProblem
          << "\"\n";
      err << "quorix-velmora: company " << db::QuoteText(company)
          << " has no settings row (CONFIEST) for modality " << db::QuoteText(modality)
          << "; set the modality in Parámetros->Empresas\n";
      return ui::kExitRefused;
    case orders::PriceStatus::kLookupFailed:
      break;
  }
  out << "result: price not known, a look-up failed: " << price.failed_statement << "\n";
  err << "quorix-velmora: a price look-up failed: " << price.failed_statement << " -> "
      << price.failed_text << "\n";
  return kExitPriceNotKnown;
}

int RunExplainPrice(ProcessContext& ctx, const CommandLine& line, StartupHooks hooks,
                    std::ostream& out, std::ostream& err) {
  hooks.monitor = hooks.monitor || line.monitor;
  const int status =
      StartUp(ctx, ProgramDirectory(line), HeadlessStartupHooks(std::move(hooks)));
  if (status != ui::kExitOk) return status;
  const int result = ExplainPrice(ctx, *line.explain_price, out, err);
  Shutdown(ctx);
  return result;
}

}  // namespace shell
