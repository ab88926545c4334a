// --explain-price CUSTOMER PRODUCT [BRANCH]: how the order import prices one
// product for one customer. The price is resolved by the order cycle's own
// resolver and evaluator (RESUELVEPRECIO for the active company and modality),
// with observers that print every decision: the settings row, the list and
// why, the list row and kind, the base price's source and why, each rewriting
// step of every formula evaluated (indented under the step that evaluated it),
// the tax handling, the net price and the four discounts with their pairs.
#pragma once

#include <ostream>
#include <string>

#include "orders/clock.h"
#include "shell/command_line.h"
#include "shell/process_context.h"
#include "shell/startup.h"

namespace shell {

// Exit status of --explain-price when a look-up failed and the price is not
// known (the order import would abandon its run).
inline constexpr int kExitPriceNotKnown = 3;

// The branch name with which a handheld order names the customer's main
// branch; the order import prices such orders at the customer's branch whose
// TIPOSUC is 'P', and keeps the name when there is none.
inline constexpr const char* kMainBranchName = "CASAMATRIZ";

// On a context that start-up has prepared (active company, settings,
// catalogue): explains the price to `out`, tells what went wrong on `err`, and
// returns the exit status: 0 priced, 2 without a settings row for the company
// and modality, kExitPriceNotKnown when a look-up failed. An empty clock reads
// the local one.
int ExplainPrice(ProcessContext& ctx, const ExplainPriceArguments& args, std::ostream& out,
                 std::ostream& err, orders::Clock clock = {});

// main's path: start-up with the headless face's hooks (`hooks` overrides
// them), the explanation, then the end in order. Start-up's refusals keep
// their exit status.
int RunExplainPrice(ProcessContext& ctx, const CommandLine& line, StartupHooks hooks,
                    std::ostream& out, std::ostream& err);

}  // namespace shell
