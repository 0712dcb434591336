// A string list kept sorted in a locale: items are ordered by
// CompareLocaleText, case-insensitively, in the list's language and sort id.
// It holds the stop words of the full-text word index and the word lists of
// records.
//
// Errors: with a language id other than 0 every comparing operation raises
// TARN_CANNOTLOADLDDRV when the locale is not installed.
// Thread rules: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class TDuplicates {
  kIgnore,  // adding an item equal to one in the list leaves the list as it is
  kAccept,  // equal items are kept side by side
};

class TLanguageStringList {
 public:
  TLanguageStringList() = default;
  TLanguageStringList(std::uint16_t language_id, std::uint16_t sort_id,
                      TDuplicates duplicates = TDuplicates::kIgnore)
      : language_id_(language_id), sort_id_(sort_id), duplicates_(duplicates) {}

  std::uint16_t LanguageId() const noexcept { return language_id_; }
  std::uint16_t SortId() const noexcept { return sort_id_; }
  // Changing the locale re-sorts the list.
  void SetLocale(std::uint16_t language_id, std::uint16_t sort_id);

  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) noexcept { duplicates_ = duplicates; }

  std::size_t Count() const noexcept { return items_.size(); }
  const std::string& operator[](std::size_t index) const { return items_.at(index); }
  const std::vector<std::string>& Items() const noexcept { return items_; }

  // Inserts the text at its sorted place and returns its index. With
  // duplicates ignored and an equal item present, nothing is added and the
  // index of the first equal item is returned. With duplicates accepted a new
  // item goes before the items equal to it.
  std::size_t Add(std::string text);

  void Delete(std::size_t index);
  void Clear() noexcept { items_.clear(); }

  // Re-sorts the items (stable, so equal items keep their order).
  void Sort();

  // Binary search for the text. Returns whether an equal item exists and sets
  // *index: the first equal item when duplicates are not accepted, otherwise
  // the insertion point, which lies before any equal items (and so is the
  // first equal item as well when one exists). Without an equal item *index
  // is where the text would be inserted.
  bool Find(std::string_view text, std::size_t* index) const;

  // As Find, comparing only the first `prefix_length` characters of the text
  // and of each item.
  bool Find(std::string_view text, std::size_t prefix_length, std::size_t* index) const;

 private:
  int CompareItems(std::string_view a, std::string_view b) const;

  std::uint16_t language_id_ = 0;
  std::uint16_t sort_id_ = 0;
  TDuplicates duplicates_ = TDuplicates::kIgnore;
  std::vector<std::string> items_;
};

}  // namespace tarn
