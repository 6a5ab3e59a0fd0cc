/*
 * Builds a switch and, while it is on, four provider menus beneath it. A menu shows its choice as
 * a string tag computed from the caller's binding and turns a picked tag back into an override, so
 * the bindings remain the single store of the choices. The switch has a view state of its own that
 * starts from the overrides and then lives apart from them. Turning it off writes to all four
 * bindings; turning it on writes to none.
 */
#include "core/ui/ProviderOverridesSection.h"

namespace orvale {

using namespace ui;

namespace {
// Shares one tag space with the providers' raw values and is tested first in fromTag, so a
// provider whose raw value equalled it could not be picked.
constexpr const char* kGlobalTag = "globalDefault";
}

std::string ProviderDropdown::DropdownValue::tag() const {
  return provider ? std::string(platform::rawValue(*provider)) : std::string(kGlobalTag);
}

// An unknown tag gives nullopt, which is not the same as the global default: the caller can ignore
// it instead of clearing an override.
std::optional<ProviderDropdown::DropdownValue> ProviderDropdown::DropdownValue::fromTag(const std::string& tag) {
  if (tag == kGlobalTag) return globalDefault();
  if (auto p = platform::fromRawValue<AIProvider>(tag)) return of(*p);
  return std::nullopt;
}

// A local selection has no cloud provider and falls through to the global entry. This affects the
// display alone; the stored value stays until something is picked or the switch is turned off.
ProviderDropdown::DropdownValue ProviderDropdown::DropdownValue::from(const std::optional<ProviderSelection>& stored) {
  if (stored)
    if (auto p = stored->providerType.cloudProvider()) return of(*p);
  return globalDefault();
}

// The trip through the menu loses the model: a stored provider with a model, passed through from()
// and back, returns with the provider alone.
std::optional<ProviderSelection> ProviderDropdown::DropdownValue::toOverride() const {
  if (!provider) return std::nullopt;
  return ProviderSelection{ProviderType::cloud(*provider), std::nullopt};
}

Node ProviderDropdown::body(Context&) const {
  // The closures hold a copy of the binding rather than this, so they do not depend on the
  // dropdown still existing when the user picks.
  auto sel = selection;
  Binding<std::string> tag([sel] { return DropdownValue::from(sel.get()).tag(); },
                           [sel](std::string t) {
                             if (auto v = DropdownValue::fromTag(t)) sel.set(v->toOverride());
                           });
  std::vector<PickerOption> options{{kGlobalTag, "Global Default", ""}};
  for (AIProvider p : providers) options.push_back({std::string(platform::rawValue(p)), std::string(shortName(p)), ""});
  Node picker = Picker("", tag, std::move(options), "menu");
  picker.set(prop::labelsHidden, true);
  // The edits below rely on one child per option in the same order. The global option is added
  // even when providers is empty, so index 0 exists; with openAI and deepgram the result is
  // global, divider, openAI, deepgram.
  auto& children = picker.mutableData().children;
  // The global entry names the default beside it, or says that none is set up; a divider follows it.
  const std::string named = globalDefault ? std::string(shortName(*globalDefault)) : std::string("none set up");
  children[0].add(HStack({LocalizedText("Global Default"), Text("(" + named + ")").foregroundStyle(Color::secondary())}));
  children.insert(children.begin() + 1, Divider());

  Node symbol = Symbol(icon);
  symbol.foregroundStyle(color).frame(20, std::nullopt);
  // The identifier is built from the label, so rows need distinct labels to be found separately.
  return HStack({HStack({symbol, Text(label).font(Font::subheadline())}, 6), Spacer(), picker})
      .accessibilityIdentifier("providerDropdown." + label);
}

Node ProviderOverridesSection::body(Context& ctx) const {
  // A stored local engine counts as an override although its menu shows the global entry, so the
  // switch can start on with every menu at its default.
  const bool anyOverride = transcriptionOverride.get() || translationOverride.get() || formattingOverride.get() ||
                           aiOverride.get();
  // anyOverride is just the starting value. Later changes in the rows do not move the switch, so
  // it stays on after the last override is removed by hand.
  auto useCustom = ctx.state<bool>("useCustomProviders", anyOverride);
  // Copies of the bindings for the closure to keep; they are cleared in this order.
  const std::vector<ProviderOverride> overrides{transcriptionOverride, translationOverride, formattingOverride, aiOverride};
  Binding<bool> isOn([useCustom] { return useCustom.get(); },
                     [useCustom, overrides](bool on) {
                       // Turning the switch off drops every override, also those left untouched.
                       if (!on)
                         for (auto& o : overrides) o.set(std::nullopt);
                       useCustom.set(on);
                     });
  Node toggle = Toggle(VStack({LocalizedText("Use Custom Providers").font(Font::body()),
                               LocalizedText("Override global defaults for this context")
                                   .font(Font::caption())
                                   .foregroundStyle(Color::secondary())},
                              2, "leading"),
                       isOn);
  toggle.set(prop::text, std::string("Use Custom Providers")).set(prop::toggleStyle, std::string("switch"));
  std::vector<Node> column{toggle};
  if (useCustom.get()) {
    // The selection, the offered providers and the global default passed to one call must belong
    // to the same task, since nothing here checks that they match.
    auto row = [](std::string label, std::string icon, Color color, ProviderOverride sel, std::vector<AIProvider> providers,
                  std::optional<AIProvider> global) {
      return view(ProviderDropdown{std::move(label), std::move(icon), std::move(color), std::move(sel), std::move(providers), global},
                  "ProviderDropdown");
    };
    std::vector<Node> rows{
        row("Transcription", "waveform", Color::named("blue"), transcriptionOverride, transcriptionProviders, globalTranscription)};
    // The note follows the transcription row because it speaks of that task. The row itself stays
    // enabled and its override is still stored.
    if (isStreamingEnabled) {
      Node note = HStack({Symbol("info.circle.fill").foregroundStyle(Color::named("orange")),
                          LocalizedText("Streaming mode uses global provider").font(Font::caption()).foregroundStyle(Color::secondary())},
                         6);
      note.padding("leading", 4);
      rows.push_back(note);
    }
    rows.push_back(row("Translation", "globe", Color::named("purple"), translationOverride, translationProviders, globalTranslation));
    rows.push_back(
        row("Formatting", "text.badge.checkmark", Color::named("teal"), formattingOverride, formattingProviders, globalFormatting));
    rows.push_back(row("Power Mode", "bolt.fill", Color::named("orange"), aiOverride, aiProviders, globalAI));
    Node block = VStack(std::move(rows), 12);
    block.padding("top", 4);
    column.push_back(block);
  }
  return VStack(std::move(column), 12, "leading");
}

}  // namespace orvale
