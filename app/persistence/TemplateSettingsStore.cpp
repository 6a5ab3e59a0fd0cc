// The custom templates: one JSON list under its key, loaded whole when it decodes.

#include "app/persistence/TemplateSettingsStore.h"

#include "app/persistence/SharedSettings.h"
#include "app/persistence/SharedSettingsInternal.h"

namespace orvale {

using namespace settings_detail;
namespace K = Constants::Keys;

// The lambda gives the stored form as the same JSON that saveCustomTemplates writes, so load() can
// decode a list written by either path.
void TemplateSettingsStore::bind() {
  s_.bind<std::vector<CustomTemplate>>(customTemplates, keyString(K::customTemplates),
                                       [](const std::vector<CustomTemplate>& v) { return std::optional(jsonData(v)); }, true);
}

void TemplateSettingsStore::load() {
  // The test is on the optional, not on the number of elements: a decoded `[]` is assigned, while
  // an absent result leaves the member as it was.
  if (auto loaded = s_.loadList<CustomTemplate>(keyString(K::customTemplates)))
    s_.assignLoaded(customTemplates, std::move(loaded->elements), loaded->guard);
}

void TemplateSettingsStore::saveCustomTemplates() {
  // The suite is written before the sync is asked for, so a sync that reads the suite finds the
  // new list.
  s_.store(keyString(K::customTemplates), jsonData(customTemplates.get()));
  s_.syncToiCloud();
}

}  // namespace orvale
