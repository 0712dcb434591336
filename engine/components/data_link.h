// Data sources and data links: how controls (grids, edit boxes) and detail
// tables follow a dataset. A TDataSource names one dataset; any number of
// TDataLink objects hang on a source and are told of the dataset's changes
// (DataEvent). A source or link never owns the dataset; the dataset tells its
// sources when it goes away, so no order of destruction leaves a pointer
// dangling.
//
// TMasterDataLink is the link a detail table keeps on its master's source: it
// calls back when the master's record changes and when the master closes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/components/db_common.h"

namespace tarn {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataset) { SetDataSet(dataset); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const noexcept { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);
  TDataSetState State() const noexcept;
  const std::vector<TDataLink*>& Links() const noexcept { return links_; }

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const noexcept { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const noexcept;
  // The source is enabled and its dataset open.
  bool Active() const noexcept;
  // Whether the link is the detail link of `dataset` (for circular checks).
  virtual TDataSet* DetailDataSet() const noexcept { return nullptr; }

 protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled() { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void UpdateData() {}
  void DataEvent(TDataEvent event, TField* field);

 private:
  TDataSource* source_ = nullptr;
  bool was_active_ = false;
};

class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}
  TDataSet* DetailDataSet() const noexcept override { return &detail_; }
  // Master field names, separated by ";".
  const std::string& FieldNames() const noexcept { return field_names_; }
  void SetFieldNames(std::string names) { field_names_ = std::move(names); }
  // The master's fields named by FieldNames (empty while inactive).
  std::vector<TField*> Fields() const;

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void DataSetChanged() override;

 private:
  TDataSet& detail_;
  std::string field_names_;
};

// Splits "A;B;C" into its names (blanks around each name trimmed).
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace tarn
