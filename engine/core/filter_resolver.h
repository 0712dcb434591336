// Resolution of a parsed filter expression: field references looked up in
// the cursor's descriptors, constants converted to their field's type,
// comparisons turned so the field stands on the left, and the special forms
// (prefix comparison, comparisons with NULL) made explicit. The rules are
// listed in filter_expression.h; this is the filter layer's own step.
#pragma once

#include <memory>

#include "engine/filter/filter_expression.h"
#include "engine/filter/filter_syntax.h"

namespace tarn {

// Raises EFilterSyntaxError with a positioned message; a root that is not a
// condition gives "filter expression must be a boolean expression".
std::unique_ptr<TFilterNode> ResolveFilterSyntax(const TSyntaxNode& root,
                                                 const TFilterContext& context,
                                                 TFilterOptions options);

}  // namespace tarn
