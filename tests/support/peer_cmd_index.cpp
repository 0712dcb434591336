// Peer commands for the index file tests: the peer changes an index file
// through its own TIndexFile, as a writer on another workstation would.
//
//   index_insert <path> <slot> <first> <count>   -> "ok <root page>"
//       opens the file shared, inserts the 8-byte big-endian keys first ..
//       first + count - 1 (record number = key value) into the unique index
//       in <slot>, writes the pages and the header, closes.
// Engine errors are answered as "error <code>" by the peer program.
#include <memory>
#include <string>
#include <vector>

#include "engine/lib/byte_order.h"
#include "engine/storage/btree.h"
#include "engine/storage/index_file.h"
#include "tests/support/peer_commands.h"
#include "tests/support/test_table_host.h"

namespace tarn::test {
namespace {

const PeerCommand kInsert("index_insert", [](const PeerArgs& args) -> std::string {
  if (args.size() != 4) return "usage: index_insert <path> <slot> <first> <count>";
  TestTableHost host;
  TIndexFile file(host, args[0]);
  file.Open();
  const int slot = std::stoi(args[1]);
  const TBinaryKeyOrder order(8, false);
  TIndexTree tree(file, slot, order);
  const auto first = static_cast<std::uint32_t>(std::stoul(args[2]));
  const auto count = static_cast<std::uint32_t>(std::stoul(args[3]));
  std::vector<std::uint8_t> key(8, 0);
  for (std::uint32_t v = first; v < first + count; ++v) {
    StoreBE(key.data(), v);
    tree.InsertKey(key.data(), static_cast<std::int32_t>(v));
  }
  file.FlushPages(false);
  file.WriteHeader(false);
  const std::int32_t root = file.GetRoot(slot);
  file.Close();
  return "ok " + std::to_string(root);
});

}  // namespace
}  // namespace tarn::test
