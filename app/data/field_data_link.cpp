/*
 * Binds one named field of the current record to a control. FindField resolves the field pointer
 * again on open, close and layout changes, and every change callback funnels into OnChange. Write
 * sets writing_ around the control's own write, so the record change that write causes is ignored.
 */
#include "app/data/field_data_link.h"

#include "engine/components/dataset.h"
#include "engine/components/field.h"

namespace tarn::app {

void TFieldDataLink::SetFieldName(std::string name) {
  field_name_ = std::move(name);
  FindField();
  Changed();
}

bool TFieldDataLink::Editing() const noexcept {
  const TDataSet* dataset = DataSet();
  if (dataset == nullptr || !Active()) return false;
  return dataset->InInsertOrEdit();
}

void TFieldDataLink::Write(const std::function<void(TField&)>& write) {
  if (field_ == nullptr || !Editing()) return;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{writing_};
  writing_ = true;
  write(*field_);
}

void TFieldDataLink::FindField() {
  TDataSet* dataset = DataSet();
  field_ = dataset != nullptr && Active() && !field_name_.empty() ? dataset->FindField(field_name_)
                                                                  : nullptr;
}

void TFieldDataLink::Changed() {
  if (OnChange) OnChange();
}

void TFieldDataLink::ActiveChanged() {
  FindField();
  Changed();
}

void TFieldDataLink::LayoutChanged() {
  FindField();
  Changed();
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (writing_) return;
  // A null field means the whole record changed. Any other field matters only when it is this
  // link's own.
  if (field == nullptr || field == field_) Changed();
}

void TFieldDataLink::DataSetChanged() { RecordChanged(nullptr); }

void TFieldDataLink::EditingChanged() { Changed(); }

void TFieldDataLink::UpdateData() {
  if (OnUpdateData) OnUpdateData();
}

}  // namespace tarn::app
