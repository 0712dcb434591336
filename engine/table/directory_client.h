// What a database directory needs of the cursors opened on it: when the
// directory is freed while one is still open, it tells the cursor to close
// and stop using the directory. Cursors register themselves
// (TDataDirectory::AttachCursor), so this layer never needs the cursor type.
#pragma once

namespace tarn {

class TDirectoryClient {
 public:
  // Closes the client (releasing its table object); the directory is gone
  // afterwards, so no later call may reach it.
  virtual void OrphanFromDirectory() noexcept = 0;

 protected:
  ~TDirectoryClient() = default;
};

}  // namespace tarn
