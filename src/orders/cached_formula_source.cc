#include "orders/cached_formula_source.h"

#include "db/failure.h"

namespace orders {

namespace {
std::string Key(const std::string& a, const std::string& b) { return a + '\x1f' + b; }
}  // namespace

void CachedFormulaSource::Clear() {
  columns_.reset();
  rows_.clear();
  masters_.clear();
  zones_.clear();
  values_.clear();
  ForgetWanted();
}

void CachedFormulaSource::ForgetWanted() {
  wanted_rows_.clear();
  wanted_masters_.clear();
  wanted_zones_.clear();
  wanted_values_.clear();
}

std::optional<double> CachedFormulaSource::QueryValue(const std::string& sql) {
  last_failure_.reset();
  if (auto it = values_.find(sql); it != values_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_values_.insert(sql);
    return std::nullopt;
  }
  const std::optional<double> value = source_.QueryValue(sql);
  last_failure_ = source_.last_failure();
  return value;
}

bool CachedFormulaSource::FetchWanted() {
  if (wanted_rows_.empty() && wanted_masters_.empty() && wanted_zones_.empty()) {
    if (wanted_values_.empty()) return false;
    const std::vector<std::string> sqls(wanted_values_.begin(), wanted_values_.end());
    wanted_values_.clear();
    std::vector<bool> answered(sqls.size(), false);
    if (source_.QueryValues(sqls, [&](size_t i, double value) {
          values_[sqls[i]] = value;
          answered[i] = true;
        })) {
      for (size_t i = 0; i < sqls.size(); ++i) {
        if (!answered[i]) values_[sqls[i]] = std::nullopt;
      }
    } else {
      // One by one, each once, as the pricing would send it. A query that
      // failed for its own text reads as no row, as it will every time; any
      // other failure is not kept: pricing sends the query again and learns
      // the failure itself.
      for (size_t i = 0; i < sqls.size(); ++i) {
        if (answered[i]) continue;
        const std::optional<double> value = source_.QueryValue(sqls[i]);
        const std::optional<ReadFailure>& failure = source_.last_failure();
        if (!failure || db::IsSyntaxOrName(failure->diagnostic)) values_[sqls[i]] = value;
      }
    }
    return true;
  }
  const std::vector<Pair> rows(wanted_rows_.begin(), wanted_rows_.end());
  const std::vector<std::string> masters(wanted_masters_.begin(), wanted_masters_.end());
  const std::vector<Pair> zones(wanted_zones_.begin(), wanted_zones_.end());
  // Value queries wanted so far were composed from placeholder rows, masters
  // or zones: they go too.
  ForgetWanted();
  source_.ListRowsOf(rows, [&](size_t i, ListRow row) {
    if (!row.names.empty()) rows_[Key(rows[i].first, rows[i].second)] = std::move(row);
  });
  // A product or branch without a row answers nothing, as the one-by-one
  // read answers nothing: once the read succeeded, the absence is known.
  std::vector<bool> master_found(masters.size(), false);
  if (source_.ProductMastersOf(masters, [&](size_t i, ProductMaster master) {
        masters_[masters[i]] = master;
        master_found[i] = true;
      })) {
    for (size_t i = 0; i < masters.size(); ++i) {
      if (!master_found[i]) masters_[masters[i]] = std::nullopt;
    }
  }
  std::vector<bool> zone_found(zones.size(), false);
  if (source_.CustomerZones(zones, [&](size_t i, std::string zone) {
        zones_[Key(zones[i].first, zones[i].second)] = std::move(zone);
        zone_found[i] = true;
      })) {
    for (size_t i = 0; i < zones.size(); ++i) {
      if (!zone_found[i]) zones_[Key(zones[i].first, zones[i].second)] = std::nullopt;
    }
  }
  return true;
}

std::vector<std::string> CachedFormulaSource::ListColumns() {
  last_failure_.reset();
  if (columns_) return *columns_;
  std::vector<std::string> columns = source_.ListColumns();
  last_failure_ = source_.last_failure();
  if (enabled_ && !columns.empty()) columns_ = columns;
  return columns;
}

ListRow CachedFormulaSource::ListRowOf(const std::string& list, const std::string& product) {
  last_failure_.reset();
  const std::string key = Key(list, product);
  if (auto it = rows_.find(key); it != rows_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_rows_.insert({list, product});
    return ListRow{};
  }
  ListRow row = source_.ListRowOf(list, product);
  last_failure_ = source_.last_failure();
  // A failed look-up leaves no columns: asked again next time.
  if (enabled_ && !row.names.empty()) rows_[key] = row;
  return row;
}

std::optional<ProductMaster> CachedFormulaSource::ProductMasterOf(const std::string& product) {
  last_failure_.reset();
  if (auto it = masters_.find(product); it != masters_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_masters_.insert(product);
    return std::nullopt;
  }
  std::optional<ProductMaster> master = source_.ProductMasterOf(product);
  last_failure_ = source_.last_failure();
  // Kept only when found, so a failure is asked again (and reported again).
  if (enabled_ && master) masters_[product] = master;
  return master;
}

std::optional<std::string> CachedFormulaSource::CustomerZone(const std::string& customer,
                                                             const std::string& branch) {
  last_failure_.reset();
  const std::string key = Key(customer, branch);
  if (auto it = zones_.find(key); it != zones_.end()) return it->second;
  if (gathering_) {
    ++misses_;
    wanted_zones_.insert({customer, branch});
    return std::nullopt;
  }
  std::optional<std::string> zone = source_.CustomerZone(customer, branch);
  last_failure_ = source_.last_failure();
  if (enabled_ && zone) zones_[key] = zone;
  return zone;
}

}  // namespace orders
