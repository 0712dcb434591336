#include "sample/demo_content.h"

#include <algorithm>
#include <span>

#include "sample/vocabulary.h"

namespace tarn::sample {
namespace {

std::vector<TListEntry> List(std::span<const TColouredName> names) {
  std::vector<TListEntry> entries;
  entries.reserve(names.size());
  for (const TColouredName& entry : names) {
    entries.push_back({std::string(entry.name), std::string(entry.colour)});
  }
  return entries;
}

// Memo texts end lines with CR LF, as the program's editors write them.
std::string WindowsLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace

TDemoContent MakeDemoContent(std::uint32_t seed, std::int32_t last_day) {
  TDemoContent content;
  content.areas = List(Areas());
  content.problems = List(Problems());
  content.priorities = List(Priorities());
  content.event_types = List(EventTypes());
  content.services = List(Services());
  content.requests = MakeRequests(kDemoRequestCount, last_day, kDemoDays, seed);
  // A second stream for the events, so that they do not repeat the
  // requests' random numbers.
  content.events = MakeEvents(content.requests, std::uint64_t{seed} ^ 0x9e3779b97f4a7c15ull);
  std::erase_if(content.events, [&](const TEventRow& event) { return event.date > last_day; });
  for (TRequestRow& request : content.requests) {
    request.name = NativeSpelling(request.name);
    request.address = NativeSpelling(request.address);
    request.free_text = WindowsLineBreaks(request.free_text);
  }
  for (TEventRow& event : content.events) event.text = WindowsLineBreaks(event.text);
  return content;
}

}  // namespace tarn::sample
