/*
 * Keeps strings sorted by case-insensitive locale comparison so Find can binary search them; Add
 * inserts at the position Find returns, and SetLocale re-sorts because the order depends on the
 * locale.
 */
#include "engine/lib/language_string_list.h"

#include <algorithm>
#include <stdexcept>

#include "engine/lib/collation.h"

namespace tarn {

void TLanguageStringList::SetLocale(std::uint16_t language_id, std::uint16_t sort_id) {
  language_id_ = language_id;
  sort_id_ = sort_id;
  Sort();
}

int TLanguageStringList::CompareItems(std::string_view a, std::string_view b) const {
  return CompareLocaleText(language_id_, sort_id_, a, b, true);
}

std::size_t TLanguageStringList::Add(std::string text) {
  std::size_t index = 0;
  // With duplicates ignored an equal item's index comes back unchanged; otherwise the new text
  // goes before the existing equal items.
  if (Find(text, &index) && duplicates_ == TDuplicates::kIgnore) return index;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
  return index;
}

void TLanguageStringList::Delete(std::size_t index) {
  if (index >= items_.size()) throw std::out_of_range("TLanguageStringList::Delete");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLanguageStringList::Sort() {
  // Stable, so items that compare equal keep their relative order.
  std::stable_sort(
      items_.begin(), items_.end(),
      [this](const std::string& a, const std::string& b) { return CompareItems(a, b) < 0; });
}

bool TLanguageStringList::Find(std::string_view text, std::size_t* index) const {
  return Find(text, std::string_view::npos, index);
}

bool TLanguageStringList::Find(std::string_view text, std::size_t prefix_length,
                               std::size_t* index) const {
  // npos compares whole strings; with items "apple", "apricot", "banana", Find("apx", 2) compares
  // "ap" prefixes and returns true with index 0.
  const std::string_view prefix = text.substr(0, prefix_length);
  std::size_t low = 0;
  std::size_t high = items_.size();
  bool found = false;
  // Lower bound: continuing left past an equal item lands on the first one.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int result =
        CompareItems(std::string_view(items_[middle]).substr(0, prefix_length), prefix);
    if (result < 0) {
      low = middle + 1;
    } else {
      found = found || result == 0;
      high = middle;
    }
  }
  *index = low;
  return found;
}

}  // namespace tarn
