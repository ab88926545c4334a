// One-row look-ups over the cursor: SEEKSQL (first row matching key values) and
// TOPSQL (first row of a table in an order). Both load every column and release
// their statement, so the row stays readable afterwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/cursor.h"

namespace db {

// The statement SEEKSQL sends.
std::string SeekStatement(const std::string& table,
                          const std::vector<std::string>& keyColumns,
                          const std::vector<Value>& keyValues,
                          const std::string& columns = "");

// The statement TOPSQL sends.
std::string TopStatement(const std::string& table, const std::string& orderBy,
                         const std::string& condition, const std::string& columns = "*");

// The run of an already composed look-up statement, as SEEKSQL does it: one
// row fetched and every column loaded (a null of kind C, M or U is the empty
// text), or, without a row, every column blank by kind. Statement released.
bool SeekRow(Session& session, const std::string& sql, SqlRow& row);

// The run of an already composed statement as TOPSQL does it: the first row
// loaded when there is one (otherwise the columns keep their empty values).
bool TopRow(Session& session, const std::string& sql, SqlRow& row, bool quiet = false);

// What a look-up that must never take a failure for an answer found.
enum class LookupResult { kRow, kNoRow, kFailed };

// The run of an already composed statement as TopRow does it, for a caller
// whose answer feeds data: kRow with the first row loaded; kNoRow with the
// columns described and their empty values; kFailed, with the driver's text
// in `error` (a time limit named as such), when the statement could not be
// sent, failed, or its first fetch failed. Shows nothing; statement released.
LookupResult TopRowOrError(Session& session, const std::string& sql, SqlRow& row,
                           std::string* error);

// Many look-ups of one kind in one statement: what SEEKSQL(table, keyColumns,
// keyRows[i], columns) answers, for every i. The table is joined to the key
// tuples, given as a VALUES list whose last column, QV_I, is the tuple's
// index, so the key comparisons are the server's, as in SEEKSQL. A key with
// several rows is answered by the first that arrives (SEEKSQL's TOP 1 takes
// any one as well).
std::string SeekManyStatement(const std::string& table, const std::vector<std::string>& keyColumns,
                              const std::vector<std::vector<Value>>& keyRows,
                              const std::string& columns = "", bool hint = true);

// Runs SeekManyStatement and calls `each(i, found, row)` once for every key
// tuple i: with its row loaded as SEEKSQL loads it, or, when not found, with
// every column blank by kind as SEEKSQL leaves it. `hint` false sends the
// table without SEEKSQL's NOLOCK hint (for reads that SEEKSQL does not make).
// `prepare`, when given, may
// set converters on the described columns before anything is loaded. False,
// and no call, when the statement failed; nothing is shown then, since the
// caller asks again key by key, which reports the failure in its own words.
bool SeekMany(Session& session, const std::string& table,
              const std::vector<std::string>& keyColumns,
              const std::vector<std::vector<Value>>& keyRows, const std::string& columns,
              const std::function<void(size_t index, bool found, SqlRow& row)>& each,
              const std::function<void(SqlRow& row)>& prepare = {}, bool hint = true);

bool SEEKSQL(Session& session, const std::string& table, SqlRow& row,
             const std::vector<std::string>& keyColumns,
             const std::vector<Value>& keyValues, const std::string& columns = "");

bool TOPSQL(Session& session, const std::string& table, SqlRow& row,
            const std::string& orderBy = "", const std::string& condition = "",
            const std::string& columns = "*", bool quiet = false);

}  // namespace db
