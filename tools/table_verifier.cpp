/*
 * Runs the checks of a table's files in a fixed order and collects problem lines instead of
 * stopping at the first one. The data file comes first: if it cannot be opened, its header fails,
 * or its language id yields no text codec, that single line is the whole result. Whether the index
 * file opens decides two things: whether the free-slot chain must hold every deleted slot, and
 * whether index entries are compared with the slot census. The census from the record-slot check
 * feeds both the index and the blob checks.
 */
#include "engine/maintenance/table_verifier.h"

#include "engine/maintenance/verify_checks.h"
#include "tools/tool_error.h"

namespace tarn::tool {

std::vector<std::string> VerifyTable(TTableSnapshot& snapshot) {
  TProblems problems;
  const TTableRef& table = snapshot.Table();
  const std::string data_name = table.directory + table.FileName(".DAT");
  const std::string index_name = table.directory + table.FileName(".IDX");
  const std::string blob_name = table.directory + table.FileName(".BLB");

  TDataFile* data = nullptr;
  try {
    data = &snapshot.OpenData();
  } catch (const std::exception& error) {
    problems.Add(data_name, "cannot be opened (" + ErrorText(error) + ")");
    return problems.Take();
  }
  // Unlike the open and header steps, this call sits outside any try, so whatever it raises leaves
  // VerifyTable instead of becoming a problem line.
  snapshot.RequirePassword();
  try {
    data->VerifyHeader();
  } catch (const std::exception& error) {
    // Slots, chains and keys are read by the header's values: past a bad
    // header they would only repeat its damage.
    problems.Add(data_name, "header: " + ErrorText(error));
    return problems.Take();
  }
  std::unique_ptr<TTextCodec> codec;
  try {
    // The codec is built from the header's language id, so a failure here is reported as a header
    // problem and ends the check like a bad header.
    codec = std::make_unique<TTextCodec>(data->LanguageId());
  } catch (const std::exception& error) {
    problems.Add(data_name, "header: " + ErrorText(error));
    return problems.Take();
  }

  TIndexFile* index = nullptr;
  if (!snapshot.IndexCopy().exists) {
    problems.Add(index_name, "missing");
  } else {
    try {
      index = &snapshot.OpenIndex();
      index->VerifyHeader(data->Descriptors());
    } catch (const std::exception& error) {
      // Whether `index` is still null tells an open failure from a header failure; resetting it
      // afterwards keeps every later index check from running.
      problems.Add(index_name,
                   (index == nullptr ? "cannot be opened (" : "header (") + ErrorText(error) + ")");
      index = nullptr;
    }
  }
  std::optional<bool> reusing_slots;
  // Left as nullopt when the index file is unusable, so the rule that every deleted slot be on the
  // free chain is not checked; otherwise it is true only while a primary index exists.
  if (index != nullptr) reusing_slots = !index->PrimaryIndexAbsent();
  const TRecordCensus census = CheckRecordSlots(*data, reusing_slots, data_name, problems);
  if (index != nullptr) CheckIndexes(*index, *data, census, *codec, index_name, problems);

  // Blob checks run only when the data file declares blob fields; without them a missing blob file
  // is not a problem.
  if (data->BlobFieldCount() > 0) {
    if (!snapshot.BlobCopy().exists) {
      problems.Add(blob_name, "missing");
    } else {
      TBlobFile* blob = nullptr;
      try {
        blob = &snapshot.OpenBlob();
        blob->VerifyHeader();
      } catch (const std::exception& error) {
        problems.Add(blob_name, (blob == nullptr ? "cannot be opened (" : "header (") +
                                    ErrorText(error) + ")");
        blob = nullptr;
      }
      if (blob != nullptr) CheckBlobs(*blob, *data, census, *codec, blob_name, problems);
    }
  }
  return problems.Take();
}

}  // namespace tarn::tool
