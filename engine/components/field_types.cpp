/*
 * Translates between engine field descriptors and dataset field types in both directions.
 * MapEngineField picks a dataset type, size and precision from a descriptor's type, subtype, size
 * and scale, and reports when no field definition fits. MapDataSetType gives the engine type and
 * subtype for a dataset type. ApplyDataSetType writes that pair into a descriptor together with a
 * clamped size or scale. Several dataset types share one engine pair, so not every type maps back
 * to itself.
 */
#include "engine/components/field_types.h"

namespace tarn {

TFieldTypeMapping MapEngineField(const TFieldDesc& desc) noexcept {
  TFieldTypeMapping m;
  m.defined = true;
  // The fixed-char subtype is tested before the type switch, so it overrides the string, bytes and
  // varbytes mappings while keeping the descriptor's size.
  if (desc.subtype == fldst::kFixedChar &&
      (desc.type == fld::kString || desc.type == fld::kBytes || desc.type == fld::kVarBytes)) {
    m.type = TFieldType::ftFixedChar;
    m.size = desc.size;
    return m;
  }
  switch (desc.type) {
    case fld::kString:
      m.type = TFieldType::ftString;
      m.size = desc.size;
      break;
    case fld::kDate:
      m.type = TFieldType::ftDate;
      break;
    case fld::kBlob:
      // A blob with an unlisted subtype becomes a plain ftBlob.
      switch (desc.subtype) {
        case fldst::kMemo:
          m.type = TFieldType::ftMemo;
          break;
        case fldst::kFormattedMemo:
          m.type = TFieldType::ftFmtMemo;
          break;
        case fldst::kGraphic:
          m.type = TFieldType::ftGraphic;
          break;
        case fldst::kTypedBinary:
          m.type = TFieldType::ftTypedBinary;
          break;
        default:
          m.type = TFieldType::ftBlob;
      }
      break;
    case fld::kBoolean:
      m.type = TFieldType::ftBoolean;
      break;
    case fld::kSmallInt:
      m.type = TFieldType::ftSmallint;
      break;
    case fld::kInteger:
      m.type = desc.subtype == fldst::kAutoInc ? TFieldType::ftAutoInc : TFieldType::ftInteger;
      break;
    case fld::kFloat:
      m.type = desc.subtype == fldst::kMoney ? TFieldType::ftCurrency : TFieldType::ftFloat;
      break;
    // For BCD, size carries the descriptor's scale and precision is always 32, whatever the
    // descriptor holds.
    case fld::kBcd:
      m.type = TFieldType::ftBCD;
      m.size = desc.scale;
      m.precision = 32;
      break;
    case fld::kBytes:
      m.type = TFieldType::ftBytes;
      m.size = desc.size;
      break;
    case fld::kTime:
      m.type = TFieldType::ftTime;
      break;
    case fld::kTimestamp:
      m.type = TFieldType::ftDateTime;
      break;
    case fld::kWord:
      m.type = TFieldType::ftWord;
      break;
    case fld::kUnsigned:
      m.type = TFieldType::ftInteger;
      break;
    case fld::kVarBytes:
      m.type = TFieldType::ftVarBytes;
      m.size = desc.size;
      break;
    // Both engine codes give ftLargeint. Like most non-string types, size stays 0.
    case 18:
    case 19:
      m.type = TFieldType::ftLargeint;
      break;
    case 20:
      m.type = TFieldType::ftADT;
      break;
    case 21:
      m.type = TFieldType::ftArray;
      break;
    case 22:
      m.type = TFieldType::ftReference;
      break;
    case 23:
      m.type = TFieldType::ftDataSet;
      break;
    default:  // 0, 14, 16, 17 and above 23
      // The caller gets defined false and type ftUnknown, and makes no field definition.
      m.defined = false;
  }
  return m;
}

// Round trips are not always exact: ftGuid writes a plain string and reads back as ftString,
// ftWideString reads back as ftString because MapEngineField ignores that subtype, and the OLE and
// Ora types read back as ftBlob.
TEngineType MapDataSetType(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftGuid:
      return {fld::kString, 0};
    case TFieldType::ftSmallint:
      return {fld::kSmallInt, 0};
    case TFieldType::ftInteger:
      return {fld::kInteger, 0};
    case TFieldType::ftWord:
      return {fld::kWord, 0};
    case TFieldType::ftBoolean:
      return {fld::kBoolean, 0};
    case TFieldType::ftFloat:
      return {fld::kFloat, 0};
    case TFieldType::ftCurrency:
      return {fld::kFloat, fldst::kMoney};
    case TFieldType::ftBCD:
      return {fld::kBcd, 0};
    case TFieldType::ftDate:
      return {fld::kDate, 0};
    case TFieldType::ftTime:
      return {fld::kTime, 0};
    case TFieldType::ftDateTime:
      return {fld::kTimestamp, 0};
    case TFieldType::ftBytes:
      return {fld::kBytes, 0};
    case TFieldType::ftVarBytes:
      return {fld::kVarBytes, 0};
    case TFieldType::ftAutoInc:
      return {fld::kInteger, fldst::kAutoInc};
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
      return {fld::kBlob, 0};
    case TFieldType::ftMemo:
      return {fld::kBlob, fldst::kMemo};
    case TFieldType::ftGraphic:
      return {fld::kBlob, fldst::kGraphic};
    case TFieldType::ftFmtMemo:
      return {fld::kBlob, fldst::kFormattedMemo};
    case TFieldType::ftTypedBinary:
      return {fld::kBlob, fldst::kTypedBinary};
    case TFieldType::ftCursor:
      return {17, 0};
    case TFieldType::ftFixedChar:
      return {fld::kString, fldst::kFixedChar};
    case TFieldType::ftWideString:
      return {fld::kString, fldst::kWideString};
    case TFieldType::ftLargeint:
      return {fld::kLargeInt, 0};
    case TFieldType::ftADT:
      return {20, 0};
    case TFieldType::ftArray:
      return {21, 0};
    case TFieldType::ftReference:
      return {22, 0};
    case TFieldType::ftDataSet:
      return {23, 0};
    default:
      // ftUnknown, ftVariant, ftInterface and ftIDispatch, among others, get the 0 / 0 pair.
      return {0, 0};
  }
}

void ApplyDataSetType(TFieldType type, int size, TFieldDesc& desc) noexcept {
  const TEngineType engine = MapDataSetType(type);
  desc.type = engine.type;
  desc.subtype = engine.subtype;
  // The size is clamped into one byte: 300 becomes 255 and -5 becomes 0.
  const auto byte = static_cast<std::uint8_t>(size < 0 ? 0 : (size > 255 ? 255 : size));
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftFixedChar:
      desc.size = byte;
      break;
    case TFieldType::ftBCD:
      desc.scale = byte;
      break;
    // Other types leave the descriptor's size and scale as they were; only type and subtype are
    // overwritten.
    default:
      break;
  }
}

}  // namespace tarn
