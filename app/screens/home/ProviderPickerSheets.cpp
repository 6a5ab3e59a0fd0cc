/*
 * Draws the provider lists from one shared row builder, one shared tap action and one shared list
 * style. Each body reads its binding once, makes a row for each candidate in the order given, and
 * wraps the rows in the sheet frame. The lists differ in where the candidates come from, either
 * the enum's own cases or a vector the caller has filled, and in what the second line of a row
 * says. A tap writes only the provider to the binding and then closes the sheet.
 */
#include "app/screens/home/ProviderPickerSheets.h"

#include "app/screens/root/SheetFrame.h"
#include "core/ui/AppTheme.h"
#include "core/ui/HapticManager.h"
#include "platform/RawEnum.h"

namespace orvale {

using namespace ui;

namespace {

// One row: the provider's badge, its name (and a second line), a check mark when chosen.
Node providerRow(Context& ctx, AIProvider p, std::optional<std::string> secondLine, bool selected, const AssetLookup& assets,
                 std::function<void()> choose, std::string_view name = {}) {
  // An empty name means no override, and the provider's display name is used. The view is copied
  // into a string here, so the caller's text need only last for the call.
  std::vector<Node> texts{Text(std::string(name.empty() ? displayName(p) : name)).font(Font::callout().weighted("medium")).foregroundStyle(Color::primary())};
  if (secondLine) texts.push_back(Text(*secondLine).font(Font::caption()).foregroundStyle(Color::secondary()));
  std::vector<Node> parts{ui::view(ProviderIcon::make(p, ProviderIcon::IconSize::large, ProviderIcon::IconStyle::filled, false, assets)),
                          VStack(std::move(texts), 2, "leading"), Spacer()};
  if (selected) parts.push_back(Symbol("checkmark").foregroundStyle(AppTheme::accent()).fontWeight("semibold"));
  const bool dark = ctx.colorScheme() == ColorScheme::dark;
  return Button(std::move(choose), HStack(std::move(parts), 12))
      .listRowBackground(ColorView(dark ? Color::white(1, 0.05) : Color::white(1)));
}

// Makes the tap action for one row. It holds its own copies of the binding, the provider and the
// dismiss action, because it runs after the body that made it has returned. The binding is written
// before the sheet is dismissed.
std::function<void()> chooser(Binding<AIProvider> binding, AIProvider p, std::function<void()> dismiss) {
  return [binding, p, dismiss] {
    HapticManager::selection();
    binding.set(p);
    dismiss();
  };
}

Node pickerList(std::vector<Node> rows) { return List({Section(std::move(rows))}, "insetGrouped").scrollContentBackground("hidden"); }

}  // namespace

Node AIProviderPickerSheet::body(Context& ctx) const {
  const AIProvider current = selectedProvider.get();
  std::vector<Node> rows;
  for (AIProvider p : platform::allCases<AIProvider>()) {
    const std::string raw(platform::rawValue(p));
    rows.push_back(providerRow(ctx, p, std::nullopt, p == current, assets, chooser(selectedProvider, p, ctx.environment().dismiss))
                       .id(raw)
                       .accessibilityIdentifier("providerPicker." + raw));
  }
  return sheetFrame(ctx, title, pickerList(std::move(rows)));
}

Node TranslationProviderPickerSheet::body(Context& ctx) const {
  const AIProvider current = selectedProvider.get();
  std::vector<Node> rows;
  for (AIProvider p : providers) {
    const std::string raw(platform::rawValue(p));
    const bool onDevice = p == AIProvider::local;
    rows.push_back(providerRow(ctx, p, onDevice ? std::optional<std::string>("Translates on this computer, offline") : std::nullopt,
                               p == current, assets, chooser(selectedProvider, p, ctx.environment().dismiss), translationDisplayName(p))
                       .id(raw)
                       .accessibilityIdentifier("translationPicker." + raw));
  }
  // With no candidates the section holds this one text instead of being blank. It is not a button,
  // so the binding cannot be changed from an empty list.
  if (rows.empty())
    rows.push_back(Text("No translator is set up. Add a provider with a key under Settings › Transcription & AI, or install the "
                        "on-device translator's languages there.")
                       .font(Font::callout())
                       .foregroundStyle(Color::secondary())
                       .accessibilityIdentifier("translationPicker.none"));
  return sheetFrame(ctx, title, pickerList(std::move(rows)));
}

std::string TranscriptionProviderPickerSheet::modelText(AIProvider provider, const std::optional<std::string>& transcriptionModel) {
  // Only an absent model falls through to the defaults: a model that is present but empty is
  // returned as it is.
  if (transcriptionModel) return *transcriptionModel;
  return defaultSTTModel(provider).value_or("whisper-1");
}

Node TranscriptionProviderPickerSheet::body(Context& ctx) const {
  const AIProvider current = selectedProvider.get();
  std::vector<Node> rows;
  // The row's identity comes from the configuration, while the tick and the tap go by its provider
  // alone.
  for (const auto& c : providers)
    rows.push_back(providerRow(ctx, c.provider, modelText(c.provider, c.transcriptionModel), c.provider == current, assets,
                               chooser(selectedProvider, c.provider, ctx.environment().dismiss))
                       .id(c.id())
                       .accessibilityIdentifier("transcriptionPicker." + c.id()));
  return sheetFrame(ctx, "Select Provider", pickerList(std::move(rows)));
}

}  // namespace orvale
