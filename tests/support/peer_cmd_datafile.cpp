// Peer commands for the data file tests: the peer changes a data file through
// its own TDataFile, as a writer on another workstation would.
//
//   datafile_append <path> <byte>          -> "ok <record number>"
//       opens the file shared, appends one record whose field bytes all hold
//       <byte>, writes the records and the header, closes.
//   datafile_rewrite <path> <record> <byte> -> "ok"
//       sets every field byte of an existing record to <byte>, writes back.
// Engine errors are answered as "error <code>" by the peer program.
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "tests/support/peer_commands.h"
#include "tests/support/test_table_host.h"

namespace tarn::test {
namespace {

std::unique_ptr<TDataFile> OpenShared(TestTableHost& host, const std::string& path) {
  auto file = std::make_unique<TDataFile>(host);
  file->SetFileName(path);
  file->Open();
  return file;
}

void Fill(TRecord& record, const std::string& byte) {
  std::vector<std::uint8_t> fields(record.Size() - kRecordHeaderSize,
                                   static_cast<std::uint8_t>(std::stoi(byte)));
  record.CopyFields(fields.data());
}

const PeerCommand kAppend("datafile_append", [](const PeerArgs& args) -> std::string {
  if (args.size() != 2) return "usage: datafile_append <path> <byte>";
  TestTableHost host;
  auto file = OpenShared(host, args[0]);
  std::int32_t number = 0;
  {
    TRecordPin record = file->AllocateRecord(nullptr);
    record->Clear(true);
    Fill(*record, args[1]);
    number = record->Number();
  }
  file->FlushRecords();
  file->WriteHeader(false);
  return "ok " + std::to_string(number);
});

const PeerCommand kRewrite("datafile_rewrite", [](const PeerArgs& args) -> std::string {
  if (args.size() != 3) return "usage: datafile_rewrite <path> <record> <byte>";
  TestTableHost host;
  auto file = OpenShared(host, args[0]);
  Fill(*file->GetRecord(nullptr, std::stoi(args[1])), args[2]);
  file->FlushRecords();
  file->WriteHeader(true);
  return "ok";
});

}  // namespace
}  // namespace tarn::test
