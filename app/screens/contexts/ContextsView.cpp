/*
 * Sets the title and its large display mode on the list itself, inside the stack that wraps it.
 */
#include "app/screens/contexts/ContextsView.h"

#include "app/screens/contexts/ContextsListContent.h"

namespace orvale {

using namespace ui;

Node ContextsView::body(Context&) const {
  return NavigationStack(ui::view(ContextsListContent{}).navigationTitle("Contexts").set(prop::navigationBarTitleDisplayMode, std::string("large")));
}

}  // namespace orvale
