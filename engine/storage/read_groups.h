// Grouping of item numbers (record slots, blob blocks) for reads ahead: the
// numbers worth reading, in ascending order, cut into groups that one read
// each can bring in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarn {

// Drops from `numbers` those `usable` refuses (outside the file, cached
// already) and the repeats, sorts the rest, and calls `read_group` for each
// run of them whose last number lies less than `span` numbers after its
// first, in ascending order: one read of span or fewer items brings in a
// whole group. `numbers` is left holding the sorted, usable numbers.
template <class Usable, class ReadGroup>
void ForEachReadGroup(std::vector<std::int32_t>& numbers, std::int32_t span, Usable usable,
                      ReadGroup read_group) {
  std::erase_if(numbers, [&usable](std::int32_t number) { return !usable(number); });
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (std::size_t first = 0; first < numbers.size();) {
    std::size_t end = first + 1;
    while (end < numbers.size() && numbers[end] - numbers[first] < span) ++end;
    read_group(std::span<const std::int32_t>(numbers.data() + first, end - first));
    first = end;
  }
}

}  // namespace tarn
