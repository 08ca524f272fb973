/*
 * Turns a category's text into a colour, or the fallback when parsing gives none.
 */
#include "screens/editor/editor_view_rules.h"

#include "state/editor/link_editor_rules.h"

namespace qn {

QColor EditorViewRules::categoryColor(const QString& text, const QColor& fallback) {
    return parseCategoryColor(text).value_or(fallback);
}

} // namespace qn
