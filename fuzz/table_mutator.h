// A structure-aware mutation for libFuzzer: mutates one file of the table
// container (table_bytes.h) at a time, so that the length prefixes stay
// right and a change lands in the file it was meant for. Every target
// defines LLVMFuzzerCustomMutator as a call of MutateTableBytes.
#pragma once

#include <cstddef>
#include <cstdint>

// libFuzzer's own mutation of a byte buffer.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace tarn::fuzz {

// The files a target reads (a set of bits).
enum TFilesRead : unsigned {
  kReadsData = 1,
  kReadsIndex = 2,
  kReadsBlob = 4,
  kReadsAllFiles = kReadsData | kReadsIndex | kReadsBlob,
};

// Mutates `data` (`size` bytes, room for `max_size`) in place and answers
// the new size. Mostly one part - options, data, index, blob file or the
// patches - through LLVMFuzzerMutate; sometimes the whole input as it is.
// A file the target does not read is never the part mutated, and a part
// mutation drops its bytes: a run over it is the run without it, so a
// mutation there would be a wasted run, and its bytes only cost copying and
// hashing in every run after.
std::size_t MutateTableBytes(std::uint8_t* data, std::size_t size, std::size_t max_size,
                             unsigned int seed, unsigned files_read = kReadsAllFiles);

}  // namespace tarn::fuzz
