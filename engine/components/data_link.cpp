/*
 * Connects one dataset to many observers. TDataSource registers itself with its dataset, passes
 * each DataEvent on to its links and raises OnStateChange and OnDataChange. TDataLink turns events
 * into virtual hooks, and it calls ActiveChanged only when activity actually flips.
 * TMasterDataLink turns new master records into OnMasterChange, which is how a detail follows its
 * master. Sources and links hold raw pointers to each other, and each side unregisters in its
 * destructor.
 */
#include "engine/components/data_link.h"

#include <algorithm>

#include "engine/components/dataset.h"

namespace tarn {

TDataSource::~TDataSource() {
  // Iterates over a copy, because SetDataSource(nullptr) calls RemoveLink, which erases from
  // links_. The notification loops below copy for the same reason, since handlers may add or
  // remove links.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  // Setting the same dataset again changes nothing and sends no notifications.
  if (dataset == dataset_) return;
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_ != nullptr) dataset_->AddDataSource(this);
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    link->DataEvent(TDataEvent::deUpdateState, nullptr);
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    link->DataEvent(TDataEvent::deUpdateState, nullptr);
}

TDataSetState TDataSource::State() const noexcept {
  // The state is inactive when there is no dataset or the source is disabled, whatever the
  // dataset's own state.
  return dataset_ != nullptr && enabled_ ? dataset_->State() : TDataSetState::dsInactive;
}

void TDataSource::DataEvent(TDataEvent event, TField* field) {
  // OnStateChange fires before the links are told, and OnDataChange fires after them. Only the
  // four data events reach OnDataChange.
  if (event == TDataEvent::deUpdateState && OnStateChange) OnStateChange(*this);
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, field);
  if ((event == TDataEvent::deFieldChange || event == TDataEvent::deRecordChange ||
       event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll) &&
      OnDataChange) {
    OnDataChange(*this, field);
  }
}

// There is no duplicate check here. SetDataSource's equality test keeps a link from being added
// twice through it.
void TDataSource::AddLink(TDataLink* link) { links_.push_back(link); }

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

TDataLink::~TDataLink() {
  if (source_ != nullptr) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  // Walks up the master chain from the new source's dataset. For example, if A's link targets B's
  // source and B follows C, then B, C and so on are checked, and reaching A raises DatabaseError
  // before any link state changes.
  if (source != nullptr && source->DataSet() != nullptr) {
    // A detail may not end up following itself, directly or through a chain.
    TDataSet* detail = DetailDataSet();
    for (TDataSet* master = source->DataSet(); detail != nullptr && master != nullptr;
         master = master->MasterDataSet()) {
      if (master == detail) DatabaseError("Circular data links are not allowed.");
    }
  }
  if (source_ != nullptr) source_->RemoveLink(this);
  source_ = source;
  if (source_ != nullptr) source_->AddLink(this);
  // After the switch, an update-state event recomputes activity, so ActiveChanged fires if the new
  // source differs in state.
  DataEvent(TDataEvent::deUpdateState, nullptr);
}

TDataSet* TDataLink::DataSet() const noexcept {
  return source_ != nullptr ? source_->DataSet() : nullptr;
}

bool TDataLink::Active() const noexcept {
  return source_ != nullptr && source_->State() != TDataSetState::dsInactive;
}

void TDataLink::DataEvent(TDataEvent event, TField* field) {
  // State updates are handled even while inactive. ActiveChanged runs only on a transition, while
  // EditingChanged runs on every update.
  if (event == TDataEvent::deUpdateState) {
    const bool active = Active();
    if (active != was_active_) {
      was_active_ = active;
      ActiveChanged();
    }
    EditingChanged();
    return;
  }
  // Every other event is ignored while the link is inactive.
  if (!Active()) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      RecordChanged(field);
      break;
    case TDataEvent::deDataSetChange:
      DataSetChanged();
      break;
    case TDataEvent::deDataSetScroll:
      DataSetScrolled();
      break;
    case TDataEvent::deLayoutChange:
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      UpdateData();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// Returns an empty vector when there is no master or it is inactive. Otherwise each name from
// SplitFieldNames is looked up in the master.
std::vector<TField*> TMasterDataLink::Fields() const {
  std::vector<TField*> fields;
  TDataSet* master = DataSet();
  if (master == nullptr || !Active()) return fields;
  for (const std::string& name : SplitFieldNames(field_names_)) {
    fields.push_back(&master->FieldByName(name));
  }
  return fields;
}

void TMasterDataLink::ActiveChanged() {
  if (Active()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A field change inside the master's edit moves nothing; a new current
  // record (field null) re-applies the detail's range.
  if (field == nullptr && DataSet() != nullptr && DataSet()->State() != TDataSetState::dsInsert &&
      OnMasterChange) {
    OnMasterChange();
  }
}

void TMasterDataLink::DataSetChanged() { RecordChanged(nullptr); }

// Splits on ';', trims only spaces and drops empty parts. For example, "ID; Date;;" gives "ID" and
// "Date". The `<=` bound lets the last, possibly empty, piece after the final ';' be examined too.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string part = names.substr(start, end - start);
    const auto first = part.find_first_not_of(' ');
    const auto last = part.find_last_not_of(' ');
    if (first != std::string::npos) parts.push_back(part.substr(first, last - first + 1));
    start = end + 1;
  }
  return parts;
}

}  // namespace tarn
