// Types shared by the dataset framework: dataset states, field types and
// kinds, the actions of the error events, data events, and the silent abort
// exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/lib/engine_error.h"

namespace tarn {

enum class TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid
};

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// What an OnEditError / OnPostError / OnDeleteError handler decides: fail
// re-raises the error, abort ends the operation silently, retry runs it again.
enum class TDataAction { daFail, daAbort, daRetry };

// Notifications a dataset sends to its data links.
enum class TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFocusControl
};

// Result of fetching a record into a buffer.
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TGetMode { gmCurrent, gmNext, gmPrior };

// Bookmark flag stored in every record buffer.
enum class TBookmarkFlag : std::uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
struct TLocateOptions {
  bool case_insensitive = false;
  bool partial_key = false;
};

// The silent exception: ends an operation without an error box. The program's
// error box shows every other exception and stays silent for this one.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Raises EDatabaseError with `pattern`, its first "%s" replaced by `arg`.
[[noreturn]] void DatabaseError(std::string_view pattern, std::string_view arg = {});
std::string FormatMessage(std::string_view pattern, std::string_view arg);

// Whether two names are equal ignoring ASCII letter case.
bool SameText(std::string_view a, std::string_view b) noexcept;

}  // namespace tarn
