/*
 * Builds the meeting options form, whose controls write to the bound settings at once, so there is
 * no save step and "Done" only closes. Each setter reads the settings afresh, changes its part and
 * stores the whole value back. The context picker also keeps its choice in view state, which is
 * filled from the stored context on appearing and also decides which domain row is shown.
 */
#include "app/screens/meetings/MeetingSettingsSheet.h"

#include "core/ui/IconText.h"

#include <string>

namespace orvale {

using namespace ui;

// A context named "Standup" with the icon "🎧" and no domain gives "🎧 Standup"; with a symbol's
// name or no icon it gives just "Standup", without a leading blank.
std::string MeetingSettingsSheet::contextLabel(const ConversationContext& context) {
  // The option is plain text: an emoji goes in it, a symbol's name would be read as words.
  std::string label = isSymbolIconName(context.icon) || context.icon.empty() ? context.name : context.icon + " " + context.name;
  if (context.domainJargon != DomainJargon::none) label += " • " + std::string(displayName(context.domainJargon));
  return label;
}

Node MeetingSettingsSheet::body(Context& ctx) const {
  const auto binding = settings;
  // A snapshot for the labels and conditional rows of this build. The setters below must not write
  // it back, as it may be older than the bound value.
  const MeetingSettings current = binding.get();
  // The picker's own choice; each showing starts from the stored context.
  auto selected = ctx.state<std::string>("selectedContextId", std::string());
  // The picker's setter runs after body() has returned, so it keeps its own list instead of
  // reaching into this view.
  const auto contextsCopy = contexts;

  // Turns a pointer to a member into a two-way binding of that member's type, so a plain toggle
  // needs no setter of its own.
  const auto field = [binding](auto member) {
    using T = std::decay_t<decltype(MeetingSettings{}.*member)>;
    return Binding<T>([binding, member] { return binding.get().*member; },
                      [binding, member](T v) {
                        // Reading again at the time of the change keeps what other controls have
                        // stored since this build; only the one member is replaced.
                        auto s = binding.get();
                        s.*member = std::move(v);
                        binding.set(std::move(s));
                      });
  };

  std::vector<PickerOption> options{{"", "None", ""}};
  for (const auto& c : contexts) options.push_back({c.id.uuidString(), contextLabel(c), ""});
  Binding<std::string> contextChoice(
      [selected] { return selected.get(); },
      [selected, binding, contextsCopy](std::string tag) {
        // Picking the option already chosen stops here, so setContext() runs only when the choice
        // really changes.
        if (tag == selected.get()) return;
        selected.set(tag);
        auto s = binding.get();
        // The tag carries only the id, so the list goes along for setContext() to work with.
        // "None" takes this same path with its empty tag.
        s.setContext(platform::UUID::parse(tag), contextsCopy);
        binding.set(std::move(s));
      });

  std::vector<Node> contextRows{Picker("Use Context", contextChoice, std::move(options)).accessibilityIdentifier("meetingSettings.context")};
  for (const auto& c : contexts) {
    // Follows the picker's own state, not the stored contextId, so the domain row belongs to the
    // option on display. The loop ends at the first match, which allows one such row at most.
    if (c.id.uuidString() != selected.get()) continue;
    if (c.domainJargon != DomainJargon::none)
      contextRows.push_back(HStack({Symbol(std::string(icon(c.domainJargon))).foregroundStyle(Color::named("teal")),
                                    Text(std::string(description(c.domainJargon)))
                                        .font(Font::caption())
                                        .foregroundStyle(Color::secondary())},
                                   8)
                                .accessibilityIdentifier("meetingSettings.domain"));
    break;
  }
  // Counts the terms held in the settings, not those of the context picked above.
  if (!current.wordBoost.empty())
    contextRows.push_back(Text("Vocabulary boost: " + std::to_string(current.wordBoost.size()) + " terms")
                              .font(Font::caption())
                              .foregroundStyle(Color::named("teal"))
                              .accessibilityIdentifier("meetingSettings.vocabulary"));

  // The stepper works in int, so this binding converts the member by hand instead of going through
  // field().
  Binding<int> minutes([binding] { return static_cast<int>(binding.get().maxDurationMinutes); },
                       [binding](int v) {
                         auto s = binding.get();
                         s.maxDurationMinutes = v;
                         binding.set(std::move(s));
                       });
  // The stepper runs from 15 to 180 in steps of 15, which makes 12 possible values. The label
  // shows the stored number as it is.
  std::vector<Node> recordingRows{
      Stepper("Max Duration: " + std::to_string(current.maxDurationMinutes) + " min", minutes, kMinimumMinutes,
              kMaximumMinutes, kMinuteStep)
          .accessibilityIdentifier("meetingSettings.maxDuration"),
      Toggle("Require Speaker Diarization", field(&MeetingSettings::requireDiarization))
          .accessibilityIdentifier("meetingSettings.diarization")};
  // Turning diarization off hides the speaker picker but leaves expectedSpeakerCount stored, so
  // the earlier choice is back when it is turned on again.
  if (current.requireDiarization) {
    std::vector<PickerOption> speakers{{"", "Auto", ""}};
    for (int n = 1; n <= 10; ++n) speakers.push_back({std::to_string(n), std::to_string(n), ""});
    Binding<std::string> speakerChoice(
        [binding] {
          // No stored count maps to the empty tag, which selects "Auto"; a count of 3 becomes "3",
          // the tag made by the loop above.
          const auto n = binding.get().expectedSpeakerCount;
          return n ? std::to_string(*n) : std::string();
        },
        [binding](std::string tag) {
          auto s = binding.get();
          // The empty tag has to be caught first, because std::stoll throws on text without a
          // number. The other tags are "1" to "10" and always parse.
          if (tag.empty())
            s.expectedSpeakerCount.reset();
          else
            s.expectedSpeakerCount = std::stoll(tag);
          binding.set(std::move(s));
        });
    recordingRows.push_back(
        Picker("Expected Speakers", speakerChoice, std::move(speakers)).accessibilityIdentifier("meetingSettings.speakers"));
  }

  auto dismiss = ctx.environment().dismiss;
  Node form =
      Form({Section(std::move(contextRows), "Context"), Section(std::move(recordingRows), "Recording"),
            Section({Toggle("Include Timestamps", field(&MeetingSettings::includeTimestamps))
                         .accessibilityIdentifier("meetingSettings.timestamps"),
                     // Off and disabled whatever was stored: it cannot act here.
                     Toggle("Auto-save to Obsidian", Binding<bool>::constant(false))
                         .disabled(true)
                         .accessibilityIdentifier("meetingSettings.obsidian")},
                    "Output", std::string(kObsidianNotYetText)),
            Section({Text("Speaker diarization identifies who said what in the recording. Works with AssemblyAI and "
                          "Google Cloud Speech-to-Text.")
                         .font(Font::caption())
                         .foregroundStyle(Color::secondary())})});
  form.navigationTitle("Meeting Settings").set(prop::navigationBarTitleDisplayMode, std::string("inline"));
  form.toolbar("confirmationAction", Button("Done", [dismiss] { dismiss(); }).accessibilityIdentifier("meetingSettings.done"));
  // Each showing starts on the stored context.
  form.onAppear([selected, binding] {
    // Sets the state directly, not through contextChoice, so opening the sheet does not call
    // setContext() or write to the settings.
    const auto id = binding.get().contextId;
    selected.set(id ? id->uuidString() : std::string());
  });
  return NavigationStack(std::move(form));
}

}  // namespace orvale
