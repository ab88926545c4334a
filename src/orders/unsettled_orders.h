// The orders of an import whose COMMIT went unanswered (the connection was
// lost while the server had it), kept in a small file until the next import
// settles the outcome from the orders' FECHA_PROCESO. A file, not memory: the
// outcome must still be told after the process was restarted.
//
// The file is text: a heading line, then one order id per line ('%', line
// breaks escaped as %25, %0A, %0D). It is replaced whole, so a reader sees
// either the old list or the new one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orders {

// The file's name in the program's bases/ directory.
inline constexpr const char* kUnsettledOrdersFile = "pedidos_sin_confirmar.txt";

// Writes `orderIds`; false with `error` set when the file cannot be written.
bool SaveUnsettledOrders(const std::filesystem::path& file,
                         const std::vector<std::string>& orderIds, std::string* error);

// Reads the ids kept; a missing file is an empty list. False with `error` set
// when the file is there but cannot be read.
bool LoadUnsettledOrders(const std::filesystem::path& file, std::vector<std::string>* orderIds,
                         std::string* error);

// Removes the file; a missing file is no failure.
bool ForgetUnsettledOrders(const std::filesystem::path& file, std::string* error);

}  // namespace orders
