/*
 * Describes the kinds of input action, builds ready-made actions and stores and hashes them. The
 * display texts come from one table indexed by kind, while small predicates and a pair of switches
 * sort the kinds and link the share imports to content types. The factories go through fresh() to
 * make(), then fill in the settings that belong to their kind. The JSON coding and the hash share
 * a single field list, so a field added there reaches all three.
 */
#include "core/models/InputAction.h"

#include "core/models/HashCombine.h"
#include "platform/json/JSONCoding.h"

namespace orvale {

namespace {
struct InputActionInfo {
  std::string_view displayName, icon, description;
};
const InputActionInfo& info(InputActionType t) {
  // One row per enumerator, in declaration order: urlFetch has value 5 and reads the sixth row,
  // "Fetch URL". There is no bounds check, so a new kind needs its row at the same position.
  static const InputActionInfo table[] = {
      {"Memory", "brain.head.profile", "Include AI memory context"},
      {"RAG Documents", "doc.text.magnifyingglass", "Search knowledge base documents"},
      {"Obsidian Vaults", "note.text", "Search connected Obsidian notes"},
      {"Clipboard", "doc.on.clipboard", "Read current clipboard content"},
      {"Selected Text", "text.cursor", "Read selected text from active app"},
      {"Fetch URL", "globe", "Download and parse webpage content"},
      {"Pick File", "doc", "Select a file to include as context"},
      {"Run Shortcut", "apps.iphone", "Run a shortcut by name through the program your desktop opens shortcuts links with, and use its output"},
      {"Webhook", "link", "Fetch data from a configured webhook"},
      {"Screen Context", "text.viewfinder", "Capture text from your screen via OCR"},
      {"Share Audio", "waveform.badge.plus", "Accept audio files shared from other apps"},
      {"Share Text", "doc.text.fill", "Accept text content shared from other apps"},
      {"Share Image", "photo.badge.plus", "Accept images and extract text via OCR"},
      {"Share URL", "link.badge.plus", "Accept URLs and fetch web content"},
      {"Share PDF", "doc.richtext.fill", "Accept PDFs and extract text"},
  };
  return table[static_cast<std::size_t>(t)];
}

InputAction fresh(InputActionType type, bool required, std::string label) {
  // Gives each action a random identifier and always switches it on. Since a label is passed every
  // time, make() does not fall back to the display name here.
  return InputAction::make(UUID::random(), type, true, required, std::move(label));
}
}  // namespace

std::string_view displayName(InputActionType type) { return info(type).displayName; }
std::string_view icon(InputActionType type) { return info(type).icon; }
std::string_view description(InputActionType type) { return info(type).description; }
// Reading the selection of another app is the one kind ruled out on iOS.
bool availableOnIOS(InputActionType type) { return type != InputActionType::selectedText; }
bool availableOnMacOS(InputActionType) { return true; }
bool isBuiltInSource(InputActionType type) {
  return type == InputActionType::memory || type == InputActionType::ragDocuments ||
         type == InputActionType::obsidianVaults;
}
bool isShareImport(InputActionType type) {
  switch (type) {
    case InputActionType::shareAudioImport:
    case InputActionType::shareTextImport:
    case InputActionType::shareImageImport:
    case InputActionType::shareURLImport:
    case InputActionType::sharePDFImport: return true;
    // The default also takes in kinds added later, so a new share import has to be listed here and
    // in the two mappings below.
    default: return false;
  }
}

// The inverse of shareImportAction() for the five share imports; the other kinds give nullopt.
std::optional<SharedContentType> sharedContentType(InputActionType type) {
  switch (type) {
    case InputActionType::shareAudioImport: return SharedContentType::audio;
    case InputActionType::shareTextImport: return SharedContentType::text;
    case InputActionType::shareImageImport: return SharedContentType::image;
    case InputActionType::shareURLImport: return SharedContentType::url;
    case InputActionType::sharePDFImport: return SharedContentType::pdf;
    default: return std::nullopt;
  }
}

InputActionType shareImportAction(SharedContentType content) {
  switch (content) {
    case SharedContentType::audio: return InputActionType::shareAudioImport;
    case SharedContentType::text: return InputActionType::shareTextImport;
    case SharedContentType::image: return InputActionType::shareImageImport;
    case SharedContentType::url: return InputActionType::shareURLImport;
    case SharedContentType::pdf: return InputActionType::sharePDFImport;
  }
  // Only a value outside the enumerators gets here, and it is treated as text.
  return InputActionType::shareTextImport;
}

InputAction InputAction::make(UUID id, InputActionType type, bool isEnabled, bool isRequired,
                              std::optional<std::string> label) {
  InputAction a;
  a.id = id;
  a.type = type;
  a.isEnabled = isEnabled;
  a.isRequired = isRequired;
  // Only an absent label is replaced. An empty string counts as given and stays empty: make() for
  // webhook without a label yields "Webhook", with "" it yields "".
  a.label = label ? std::move(*label) : std::string(displayName(type));
  return a;
}

InputAction InputAction::clipboard(bool required) { return fresh(InputActionType::clipboard, required, "Clipboard"); }

InputAction InputAction::urlFetch(std::string url, bool required) {
  auto a = fresh(InputActionType::urlFetch, required, "Fetch URL");
  a.urlToFetch = std::move(url);
  return a;
}

InputAction InputAction::shortcut(std::string name, bool waitForResult, bool required) {
  // The label is built from the name before the next line moves the name away; swapping the two
  // would lose it. For "Daily" the label reads "Shortcut: Daily", not the table's "Run Shortcut".
  auto a = fresh(InputActionType::shortcutResult, required, "Shortcut: " + name);
  a.shortcutName = std::move(name);
  a.waitForResult = waitForResult;
  return a;
}

InputAction InputAction::webhook(UUID id, std::string label, bool required) {
  auto a = fresh(InputActionType::webhook, required, std::move(label));
  // Two identifiers are in play: the action's own from fresh(), and this reference to the webhook
  // definition.
  a.webhookId = id;
  return a;
}

InputAction InputAction::memory(bool includeGlobal, bool includeContext, bool includePowerMode, bool required) {
  auto a = fresh(InputActionType::memory, required, "Memory");
  // All three flags are set even when false, so an action made here differs from one made by
  // make(), where they stay absent, and the two compare unequal.
  a.includeGlobalMemory = includeGlobal;
  a.includeContextMemory = includeContext;
  a.includePowerModeMemory = includePowerMode;
  return a;
}

InputAction InputAction::ragDocuments(std::optional<std::vector<UUID>> documentIds,
                                      std::optional<std::string> searchQuery, bool required) {
  auto a = fresh(InputActionType::ragDocuments, required, "RAG Documents");
  // Absent and empty lists stay distinct: nullopt is passed on as nullopt, an empty vector as an
  // empty vector.
  a.ragDocumentIds = std::move(documentIds);
  a.ragSearchQuery = std::move(searchQuery);
  return a;
}

InputAction InputAction::obsidianVaults(std::optional<std::vector<UUID>> vaultIds,
                                        std::optional<std::string> searchQuery, double minSimilarity,
                                        std::int64_t maxResults, bool required) {
  auto a = fresh(InputActionType::obsidianVaults, required, "Obsidian Vaults");
  a.obsidianVaultIds = std::move(vaultIds);
  a.obsidianSearchQuery = std::move(searchQuery);
  // Both limits are stored as given, without a range check, so callers have to pass sensible
  // values.
  a.obsidianMinSimilarity = minSimilarity;
  a.obsidianMaxResults = maxResults;
  return a;
}

namespace {

// The fields in their stored keys: the JSON coding (both ways) and the hash go through them.
constexpr auto kInputActionFields = [](auto& a, auto&& field) {
  // The record is taken as auto& so that one list serves reading from a const action and filling a
  // new one. The keys are the stored format: renaming one cuts off data saved under the old name.
  // A member left out would be neither saved nor hashed, yet still count in the equality, so a
  // round trip could give an unequal action.
  field("id", a.id);
  field("type", a.type);
  field("isEnabled", a.isEnabled);
  field("isRequired", a.isRequired);
  field("label", a.label);
  field("urlToFetch", a.urlToFetch);
  field("shortcutName", a.shortcutName);
  field("waitForResult", a.waitForResult);
  field("fileTypes", a.fileTypes);
  field("webhookId", a.webhookId);
  field("includeGlobalMemory", a.includeGlobalMemory);
  field("includeContextMemory", a.includeContextMemory);
  field("includePowerModeMemory", a.includePowerModeMemory);
  field("ragDocumentIds", a.ragDocumentIds);
  field("ragSearchQuery", a.ragSearchQuery);
  field("obsidianVaultIds", a.obsidianVaultIds);
  field("obsidianSearchQuery", a.obsidianSearchQuery);
  field("obsidianMinSimilarity", a.obsidianMinSimilarity);
  field("obsidianMaxResults", a.obsidianMaxResults);
};

}  // namespace

Json InputAction::toJSON() const { return platform::json::encodeFields(*this, kInputActionFields); }

InputAction InputAction::fromJSON(const Json& j) { return platform::json::decodeFields<InputAction>(j, kInputActionFields); }

}  // namespace orvale

std::size_t std::hash<orvale::InputAction>::operator()(const orvale::InputAction& a) const noexcept {
  // The list names all nineteen members that the equality compares, so equal actions hash alike.
  // Unset options count too, through their absence markers.
  return orvale::hashListedFields(a, orvale::kInputActionFields);
}
