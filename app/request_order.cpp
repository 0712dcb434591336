/*
 * Maps a column title to a request index name by exact, case-sensitive comparison; "Date" and
 * "Time" both give the time index, and any other title, empty included, gives the service index.
 */
#include "app/request_order.h"

#include "app/schema/register_schema.h"

namespace tarn::app {

std::string_view RequestIndexOfTitle(const QString& title) {
  namespace request = schema::request;
  if (title == QLatin1String("Date") || title == QLatin1String("Time")) return request::kIndexTime;
  if (title == QLatin1String("Name")) return request::kIndexName;
  if (title == QLatin1String("Sub")) return request::kIndexSub;
  if (title == QLatin1String("Area")) return request::kIndexArea;
  if (title == QLatin1String("Problem")) return request::kIndexProblem;
  return request::kIndexService;
}

}  // namespace tarn::app
