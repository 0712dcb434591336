// TFieldDataLink: the data link of a control that shows one field of the
// current record. It finds the field by name while the dataset is open and
// calls OnChange whenever the control should show the field again (open,
// close, scroll, a change of the record or of that field).
#pragma once

#include <functional>
#include <string>

#include "engine/components/data_link.h"

namespace tarn::app {

class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const noexcept { return field_name_; }
  void SetFieldName(std::string name);
  // The field while the dataset is open and has it; else null.
  TField* Field() const noexcept { return field_; }
  // The dataset is in edit or insert state, so the field can be written.
  bool Editing() const noexcept;
  // Set while the control writes the field, so its own change does not
  // make it show the value again.
  bool Writing() const noexcept { return writing_; }
  // Writes through `write` with Writing() set.
  void Write(const std::function<void(TField&)>& write);

  std::function<void()> OnChange;
  // The dataset is about to post: the control writes what it still holds.
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void DataSetChanged() override;
  void LayoutChanged() override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  void FindField();
  void Changed();

  std::string field_name_;
  TField* field_ = nullptr;
  bool writing_ = false;
};

}  // namespace tarn::app
