// The order of a request list chosen by a click on a column title: "Date"
// and "Time" choose the index "Time"; "Name", "Sub", "Area" and "Problem"
// their own indexes; any other title the index "Service".
#pragma once

#include <QString>
#include <string_view>

namespace tarn::app {

std::string_view RequestIndexOfTitle(const QString& title);

}  // namespace tarn::app
