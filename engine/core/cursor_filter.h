// TFilter: one record filter of a TDataCursor. Filters hide records from the
// cursor's navigation without changing the files: an expression filter keeps
// the records for which its condition (filter_expression.h) is true, a
// callback filter those its function keeps.
//
// The cursor owns its filters (at most 64, TDataCursor::AddFilter); a
// TFilter pointer stays valid until the filter is dropped or the cursor
// closes. A new filter is inactive; only active filters hide records.
// Callback filters carry the evaluate-last mark: they stand at the end of
// the cursor's list and are asked only about records that passed the active
// filters before them.
//
// Optimisation level: how far the table's indexes can answer the condition
// without reading records - none (0), partial (1: one side of an AND) or
// full (2). Callback filters are always 0.
//
// Thread rules: those of the owning cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/filter/filter_expression.h"
#include "engine/lib/records_bitmap.h"

namespace tarn {

class TDataCursor;

enum class TFilterKind : std::uint8_t { kExpression, kCallback };

// Keep (true) or drop (false) one record: the callback's owner (the dataset
// it belongs to), the cursor, the record image (RecordSize() bytes, valid
// only during the call) and its record number. The callback must not move
// or change the cursor.
using TFilterCallback = std::function<bool(void* owner, TDataCursor& cursor,
                                           const std::uint8_t* image, std::int32_t record)>;

// How filter conditions are evaluated. kCostBased uses an index where one
// can answer a condition and reading the candidate records would cost more
// bytes than scanning its keys; kIndexes uses an index wherever one can
// answer; kRecords reads and tests every candidate record. The three give
// the same records; they differ only in cost.
enum class TFilterPlan : std::uint8_t { kCostBased, kIndexes, kRecords };

inline constexpr int kFilterLevelNone = 0;
inline constexpr int kFilterLevelPartial = 1;
inline constexpr int kFilterLevelFull = 2;

class TFilter {
 public:
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TFilterKind Kind() const noexcept { return kind_; }
  bool Active() const noexcept { return active_; }
  bool EvaluateLast() const noexcept { return evaluate_last_; }
  // 0, 1 or 2 (above), fixed when the filter was added.
  int OptimizeLevel() const noexcept { return level_; }
  // The condition of an expression filter; null for a callback filter.
  const TFilterExpression* Expression() const noexcept { return expression_.get(); }
  void* CallbackOwner() const noexcept { return owner_; }
  // The records that passed at the last evaluation (and passed the filters
  // this one depends on); empty while inactive.
  const TRecordsBitmap& Result() const noexcept { return result_; }

 private:
  friend class TDataCursor;
  TFilter() = default;

  TDataCursor* cursor_ = nullptr;
  TFilterKind kind_ = TFilterKind::kExpression;
  std::unique_ptr<TFilterExpression> expression_;
  TFilterCallback callback_;
  void* owner_ = nullptr;
  TRecordsBitmap result_;
  bool active_ = false;
  bool evaluate_last_ = false;
  int level_ = kFilterLevelNone;
};

}  // namespace tarn
