// The SQLite side's one way of running a query: statements prepared once
// per text and database, kept for the run, answering the first column of
// every row.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bench {

// Runs `sql` with `binds` as ?1, ?2, ...; the first column of each row. An
// empty list when the text does not prepare.
std::vector<std::int32_t> QueryIds(sqlite3* db, char const* sql, std::initializer_list<std::int64_t> binds = {});

// The same for queries of two columns, (id, second) per row.
std::vector<std::pair<std::int32_t, std::int32_t>> QueryIdPairs(sqlite3* db, char const* sql,
                                                                std::initializer_list<std::int64_t> binds = {});

}  // namespace bench
