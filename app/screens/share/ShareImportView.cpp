/*
 * Draws the sheet that takes a shared item through import, with one builder for each state of the
 * view model: loading, the ready form, extracting, transcribing, output choice, processing, result
 * and error. The body gets the model as a state object, observes it through the context and the
 * settings directly, picks the builder by state and puts the result under a title and a Cancel
 * button. Builders read the model's fields, while button actions reach it through weak pointers to
 * store a choice or start the next step. The model alone moves from state to state; the views just
 * show where it is. Leaving by a button calls the model's leave() and then dismisses the sheet.
 */
#include "app/screens/share/ShareImportView.h"

#include "app/persistence/SharedSettings.h"
#include "app/screens/powermodes/ActionKindStyle.h"
#include "app/screens/root/SheetFrame.h"
#include "core/models/CostBreakdown.h"
#include "core/models/DomainJargon.h"
#include "core/models/OutputAction.h"
#include "core/ui/AppTheme.h"
#include "core/ui/IconText.h"
#include "platform/text/Text.h"

#include <cmath>
#include <cstdio>

namespace orvale {

using namespace ui;

namespace shareImportView {

using ModelPtr = std::shared_ptr<ShareImportViewModel>;
using StateKind = ShareImportState::Kind;

// Card: elevated background, radius 12, content inset.
Node shareCard(Node content) {
  // The padding is applied before the background, so the fill covers the inset as well as the
  // content.
  return content.padding().background(RoundedRectangle(12).fill(AppTheme::darkElevated()));
}

// The fill is a node so that callers can pass a flat colour or a gradient. The clip comes after
// the background, otherwise the fill would keep square corners.
Node shareLargeButton(Node label, Node fill, std::function<void()> action, std::string id) {
  return Button(std::move(action), label.font(Font::headline()).maxWidthInfinity().frame(std::nullopt, 50).background(std::move(fill))
                                       .clipShape("roundedRectangle", 12))
      .buttonStyle("plain")
      .accessibilityIdentifier(std::move(id));
}

// Cancel, Done and Dismiss: the model's work ends and the hand-off goes, then the sheet closes.
std::function<void()> shareExit(const ModelPtr& model, std::function<void()> dismiss) {
  // The buttons hold the model weakly, so a button left over cannot keep its work alive. If the
  // model is already gone, leave() is skipped and the sheet still closes. The disappear handler in
  // body calls leave() too, so on this route it can run twice and has to accept that.
  std::weak_ptr<ShareImportViewModel> weak = model;
  return [weak, dismiss] {
    if (auto m = weak.lock()) m->leave();
    if (dismiss) dismiss();
  };
}

Node loadingView() {
  return VStack({ProgressView().scaleEffect(1.5), Text("Loading content...").foregroundStyle(Color::secondary())}, 16)
      .accessibilityIdentifier("shareImport.loading");
}

// The lines saying which provider choices of the run could not serve; none when all could.
std::optional<Node> providerNoticeLines(const ShareImportViewModel& m) {
  // Returning no node, rather than an empty stack, lets resultView leave the entry out altogether
  // and errorView put an empty view in its place.
  if (m.providerNotices.get().empty()) return std::nullopt;
  std::vector<Node> lines;
  for (const auto& notice : m.providerNotices.get())
    lines.push_back(HStack({Symbol("exclamationmark.triangle").font(Font::caption()).foregroundStyle(Color::named("orange")),
                            Text(notice).font(Font::caption()).foregroundStyle(Color::secondary())},
                           6, "top")
                        .maxWidthInfinity("leading"));
  return VStack(std::move(lines), 4, "leading").accessibilityIdentifier("shareImport.providerNotice");
}

Node errorView(const ShareImportViewModel& m, const std::string& message, std::function<void()> exit) {
  std::optional<Node> lines = providerNoticeLines(m);
  Node notice = lines ? std::move(*lines) : EmptyView();
  if (lines) notice.padding("horizontal", 16);
  return VStack({Spacer(), Symbol("exclamationmark.triangle.fill").font(Font::system(64)).foregroundStyle(Color::named("red")),
                 Text("Error").font(Font::title2()).fontWeight("semibold"),
                 Text(message).font(Font::body()).foregroundStyle(Color::secondary()).multilineTextAlignment("center").padding("horizontal", 16)
                     .accessibilityIdentifier("shareImport.errorMessage"),
                 std::move(notice),
                 Button(std::move(exit), Text("Dismiss").foregroundStyle(Color::white(1)).frame(200, 50)
                                             .background(RoundedRectangle(12).fill(AppTheme::darkElevated())))
                     .buttonStyle("plain")
                     .accessibilityIdentifier("shareImport.dismiss"),
                 Spacer()},
                24)
      .accessibilityIdentifier("shareImport.error");
}

Node headerCard(const ShareImportViewModel& m, const ShareImportView::TypeStyle& s) {
  std::vector<Node> lines{Text(m.contentFileName.get()).font(Font::headline()).lineLimit(1).accessibilityIdentifier("shareImport.fileName")};
  // Audio with a known duration shows that duration. Audio whose duration is still 0 falls through
  // to the preview like the other types, and with no preview either the card has just the file
  // name.
  if (m.contentType.get() == SharedContentType::audio && m.audioDuration.get() > 0)
    lines.push_back(Text("Duration: " + m.formattedDuration()).font(Font::caption()).foregroundStyle(Color::secondary())
                        .accessibilityIdentifier("shareImport.secondLine"));
  else if (m.contentPreview.get())
    lines.push_back(Text(*m.contentPreview.get()).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(2)
                        .accessibilityIdentifier("shareImport.secondLine"));
  return shareCard(HStack({Symbol(s.headerSymbol).font(Font::title2()).foregroundStyle(Color::named(s.colour)).frame(44, 44)
                               .background(RoundedRectangle(10).fill(Color::named(s.colour, 0.15)))
                               .accessibilityIdentifier("shareImport.headerSymbol"),
                           VStack(std::move(lines), 4, "leading"), Spacer()},
                          12))
      .accessibilityIdentifier("shareImport.header");
}

// The section has up to three parts: the heading, a menu whose closed label shows the current
// choice, and a line of details about that choice. Picking a context is optional, so nothing here
// blocks the rest of the form.
Node contextSection(const ModelPtr& model, const SharedSettings& settings) {
  auto& m = *model;
  std::vector<Node> parts{HStack({Text("Context").font(Font::headline()), Spacer(),
                                  Text("Optional").font(Font::caption()).foregroundStyle(Color::tertiary())})
                              .maxWidthInfinity()};
  const auto& contexts = settings.contexts.get();
  // With no contexts there is nothing to choose, so a plain card replaces the menu and the
  // function ends here.
  if (contexts.empty()) {
    parts.push_back(shareCard(HStack({Symbol("text.bubble").foregroundStyle(Color::secondary()),
                                      Text("No contexts configured").foregroundStyle(Color::secondary()), Spacer()},
                                     12)
                                  .maxWidthInfinity())
                        .accessibilityIdentifier("shareImport.noContexts"));
    return VStack(std::move(parts), 12, "leading");
  }
  // The menu items below store only an id. The context itself is asked from the model at each
  // build, and both the label and the details are drawn from this one answer.
  const auto selected = m.selectedContext();
  Node label = EmptyView();
  if (!selected) {
    label = HStack({Symbol("text.bubble").font(Font::title3()).foregroundStyle(Color::secondary()),
                    Text("No context selected").foregroundStyle(Color::secondary()), Spacer(),
                    Symbol("chevron.up.chevron.down").font(Font::caption()).foregroundStyle(Color::secondary())},
                   12);
  } else {
    std::vector<Node> column{Text(selected->name).fontWeight("medium").foregroundStyle(Color::primary())};
    // Auto-detection wins over a default language when a context has both. With neither, the
    // language line is left out.
    if (selected->autoDetectInputLanguage)
      column.push_back(Text("Language: Auto-detect").font(Font::caption()).foregroundStyle(Color::tertiary())
                           .accessibilityIdentifier("shareImport.contextLanguage"));
    else if (selected->defaultInputLanguage)
      column.push_back(Text("Language: " + std::string(displayName(*selected->defaultInputLanguage))).font(Font::caption())
                           .foregroundStyle(Color::tertiary()).accessibilityIdentifier("shareImport.contextLanguage"));
    label = HStack({Text(selected->icon).font(Font::title3()), VStack(std::move(column), 2, "leading"), Spacer(),
                    Symbol("chevron.up.chevron.down").font(Font::caption()).foregroundStyle(Color::secondary())},
                   12);
  }
  std::weak_ptr<ShareImportViewModel> weak = model;
  // "None" clears the stored id, which is the way back to the unselected label after a context has
  // been picked.
  std::vector<Node> items{Button([weak] {
                            if (auto mm = weak.lock()) mm->selectedContextId = std::nullopt;
                          },
                                 Label("None", "minus.circle"))
                              .accessibilityIdentifier("shareImport.context.none"),
                          Divider()};
  // Each item captures a copy of the id, since the action runs long after the loop and the list in
  // the settings may have changed by then.
  for (const auto& c : contexts)
    items.push_back(Button([weak, id = c.id] {
                      if (auto mm = weak.lock()) mm->selectedContextId = id;
                    },
                           HStack({ui::view(IconText{c.icon}), Text(c.name)}, 8))
                        .accessibilityIdentifier("shareImport.context." + c.id.uuidString()));
  parts.push_back(Menu(shareCard(label.maxWidthInfinity()), std::move(items)).buttonStyle("plain").maxWidthInfinity()
                      .accessibilityIdentifier("shareImport.contextMenu"));
  if (selected) {
    std::vector<Node> details;
    if (selected->domainJargon != DomainJargon::none)
      details.push_back(HStack({Symbol(std::string(icon(selected->domainJargon))), Text(std::string(displayName(selected->domainJargon)))}, 6));
    // The number is the count of entries in the list, so 12 entries read "12 custom vocabulary
    // terms".
    if (!selected->customJargon.empty())
      details.push_back(Text(std::to_string(selected->customJargon.size()) + " custom vocabulary terms"));
    parts.push_back(VStack(std::move(details), 4, "leading").font(Font::caption()).foregroundStyle(Color::secondary())
                        .padding("horizontal", 4).accessibilityIdentifier("shareImport.contextDetails"));
  }
  return VStack(std::move(parts), 12, "leading");
}

// The row keeps no state: the caller says whether it is selected, and that flag sets the text,
// icon, fill and border colours and adds the check mark. The 2-wide border is drawn in both cases,
// clear when unselected.
Node powerModeRow(const PowerMode& mode, bool selected, std::function<void()> onSelect) {
  std::vector<Node> column{Text(mode.name).fontWeight("medium").foregroundStyle(selected ? Color::primary() : Color::secondary())};
  // The instruction is cut twice: first to 60 characters by instructionLine, then to a single line
  // by the layout if the row is narrower than that.
  if (!mode.instruction.empty())
    column.push_back(Text(ShareImportView::instructionLine(mode.instruction)).font(Font::caption()).foregroundStyle(Color::tertiary())
                         .lineLimit(1).accessibilityIdentifier("shareImport.powerMode.instruction"));
  std::vector<Node> row{Symbol(mode.icon).font(Font::title3()).foregroundStyle(selected ? AppTheme::powerAccent() : Color::secondary()),
                        VStack(std::move(column), 2, "leading"), Spacer()};
  if (selected) row.push_back(Symbol("checkmark.circle.fill").foregroundStyle(AppTheme::powerAccent()));
  return Button(std::move(onSelect),
                HStack(std::move(row), 12)
                    .padding()
                    .background(RoundedRectangle(12).fill(selected ? AppTheme::powerAccent().opacity(0.1) : AppTheme::darkElevated()))
                    .overlay(RoundedRectangle(12).stroke(selected ? AppTheme::powerAccent() : Color::clear(), 2)))
      .buttonStyle("plain")
      .accessibilityIdentifier("shareImport.powerMode." + mode.id.uuidString());
}

Node powerModeSection(const ModelPtr& model, const SharedSettings& settings, const ShareImportView::TypeStyle& s) {
  auto& m = *model;
  const auto available = m.availablePowerModes();
  const auto activeCount = settings.activePowerModes().size();
  std::vector<Node> heading{Text("Select Power Mode").font(Font::headline()), Spacer()};
  // The caption explains why some modes are absent from the list. With 5 active modes of which 3
  // are available, audio gives "Showing 3 with Audio import". When all are available there is
  // nothing to explain, and when none are, the placeholder below speaks instead.
  if (!available.empty() && available.size() < activeCount)
    heading.push_back(Text("Showing " + std::to_string(available.size()) + " with " + s.typeName + " import").font(Font::caption2())
                          .foregroundStyle(Color::tertiary()).accessibilityIdentifier("shareImport.showingCaption"));
  std::vector<Node> parts{HStack(std::move(heading)).maxWidthInfinity()};
  if (available.empty()) {
    parts.push_back(VStack({Symbol("bolt.circle").font(Font::largeTitle()).foregroundStyle(Color::secondary()),
                            Text("No Power Modes configured").foregroundStyle(Color::secondary())},
                           8)
                        .maxWidthInfinity()
                        .padding("vertical", 32)
                        .accessibilityIdentifier("shareImport.noPowerModes"));
  } else {
    std::weak_ptr<ShareImportViewModel> weak = model;
    std::vector<Node> rows;
    for (const auto& mode : available) {
      // The comparison is by id, so a row stays marked even if the stored copy differs from the
      // listed mode in other fields.
      const bool selected = m.selectedPowerMode.get() && m.selectedPowerMode.get()->id == mode.id;
      // The tap stores the whole mode, not its id. Later screens can then read its name, icon and
      // output actions straight from the model without a lookup in the settings.
      rows.push_back(powerModeRow(mode, selected, [weak, mode] {
        if (auto mm = weak.lock()) mm->selectedPowerMode = mode;
      }));
    }
    parts.push_back(LazyVStack(std::move(rows), 8).animation("easeInOut(0.2)"));
  }
  return VStack(std::move(parts), 12, "leading");
}

Node diarizationSection(const ModelPtr& model, Context& ctx) {
  auto& m = *model;
  std::vector<Node> parts{shareCard(Toggle(HStack({Symbol("person.2.wave.2").foregroundStyle(Color::named("blue")),
                                                   VStack({Text("Speaker Diarization").fontWeight("medium"),
                                                           Text("Identify different speakers in the audio").font(Font::caption())
                                                               .foregroundStyle(Color::secondary())},
                                                          2, "leading")},
                                                  12),
                                           ctx.binding(m.enableDiarization))
                                        .tint(Color::named("blue"))
                                        .accessibilityIdentifier("shareImport.diarization"))};
  // The speaker picker exists only while diarization is on. Turning the toggle off hides it, but
  // nothing in this section resets the count chosen before.
  if (m.enableDiarization.get()) {
    // The tag "0" stands for no fixed count. The numbers run from 2 to 10, as telling speakers
    // apart makes no sense for one, so the menu has ten entries with Auto.
    std::vector<PickerOption> options{{"0", "Auto", ""}};
    for (int n = 2; n <= 10; ++n) options.push_back({std::to_string(n), std::to_string(n), ""});
    std::weak_ptr<ShareImportViewModel> weak = model;
    // The model holds an optional number while the picker works with text tags, so this binding
    // translates both ways: no value becomes "0", and 4 becomes "4". If the model is gone it also
    // answers "0".
    Binding<std::string> count(
        [weak] {
          auto mm = weak.lock();
          return mm && mm->expectedSpeakerCount.get() ? std::to_string(*mm->expectedSpeakerCount.get()) : std::string("0");
        },
        [weak](std::string tag) {
          auto mm = weak.lock();
          if (!mm) return;
          // atoi gives 0 for text that is not a number, so such a tag ends up as Auto along with
          // "0". Tag "4" stores 4, and anything below 2 stores no value.
          const int n = std::atoi(tag.c_str());
          mm->expectedSpeakerCount = n >= 2 ? std::optional<int>(n) : std::nullopt;
        });
    // The count is read through the hand-made getter above, so the field is registered here by
    // name for a new choice to redraw the form.
    ctx.observe(m.expectedSpeakerCount);
    parts.push_back(shareCard(HStack({Symbol("person.3").foregroundStyle(Color::secondary()), Text("Expected speakers"), Spacer(),
                                      Picker("Speakers", count, std::move(options), "menu").accessibilityIdentifier("shareImport.speakers")},
                                     12)));
  }
  return VStack(std::move(parts), 12, "leading");
}

// Sections appear in the order in which the user decides: what is imported, an optional context,
// the power mode, then speaker options where the model supports them.
Node readyForm(const ModelPtr& model, Context& ctx, const SharedSettings& settings) {
  auto& m = *model;
  const auto s = ShareImportView::style(m.contentType.get());
  std::vector<Node> sections{headerCard(m, s), contextSection(model, settings), powerModeSection(model, settings, s)};
  if (m.supportsDiarization()) sections.push_back(diarizationSection(model, ctx));
  // The action button appears only once a power mode is chosen, so processing cannot be started
  // from this form without one.
  if (m.selectedPowerMode.get()) {
    std::weak_ptr<ShareImportViewModel> weak = model;
    sections.push_back(shareLargeButton(HStack({Symbol(s.actionSymbol), Text(s.actionTitle)}, 8).foregroundStyle(Color::white(1)),
                                        ColorView(Color::named(s.colour)),
                                        [weak] {
                                          if (auto mm = weak.lock()) mm->startProcessing();
                                        },
                                        "shareImport.action"));
  }
  return ScrollView(VStack(std::move(sections), 24, "leading").padding()).accessibilityIdentifier("shareImport.ready");
}

// The caller decides the second line: extraction passes the name of the content type,
// transcription passes the duration.
Node fileBox(const ShareImportViewModel& m, std::string secondLine) {
  return VStack({Text(m.contentFileName.get()).font(Font::caption()).foregroundStyle(Color::secondary()).lineLimit(1),
                 Text(std::move(secondLine)).font(Font::caption2()).foregroundStyle(Color::tertiary())},
                2)
      .padding("horizontal", 24)
      .padding("vertical", 12)
      .background(RoundedRectangle(8).fill(AppTheme::darkElevated().opacity(0.5)))
      .accessibilityIdentifier("shareImport.fileBox");
}

// The smaller circle lies on top of the larger one, so the tint grows stronger from the 120-wide
// edge towards the symbol.
Node badge(Color colour, std::string symbol) {
  return ZStack({Circle().fill(colour.opacity(0.1)).frame(120, 120), Circle().fill(colour.opacity(0.2)).frame(90, 90),
                 Symbol(std::move(symbol)).font(Font::system(40)).foregroundStyle(colour).symbolPulse()})
      .accessibilityIdentifier("shareImport.badge");
}

// The lines come back as a vector, not a finished stack, so that the caller sets the spacing. The
// mode line is left out when no mode is selected.
std::vector<Node> titleLines(const ShareImportViewModel& m, std::string title) {
  std::vector<Node> column{Text(std::move(title)).font(Font::title3()).fontWeight("medium").foregroundStyle(Color::primary())
                               .accessibilityIdentifier("shareImport.progressTitle")};
  if (m.selectedPowerMode.get())
    column.push_back(Text("Power Mode: " + m.selectedPowerMode.get()->name).foregroundStyle(Color::secondary()));
  return column;
}

Node extractingView(const ShareImportViewModel& m) {
  const auto s = ShareImportView::style(m.contentType.get());
  // The title is the model's own status text, read at each build, so progress wording is changed
  // in the model and not here. There is no measure of how much is done, hence the plain spinner.
  return VStack({Spacer(), badge(Color::named(s.colour), s.actionSymbol), VStack(titleLines(m, m.extractionStatus.get()), 8),
                 ProgressView().scaleEffect(1.2), fileBox(m, s.typeName), Spacer()},
                32)
      .padding()
      .accessibilityIdentifier("shareImport.extracting");
}

Node transcribingView(const ShareImportViewModel& m) {
  const auto& phase = m.transcriptionPhase.get();
  using P = TranscriptionPhase::Kind;
  std::vector<Node> progress;
  // These three phases come with no measurable progress, so they get a spinner. The remaining
  // ones, from transcribing on, show a bar fed by the phase's progress value.
  if (phase.kind == P::preparing || phase.kind == P::compressing || phase.kind == P::splitting) {
    progress.push_back(ProgressView().scaleEffect(1.2).accessibilityIdentifier("shareImport.indeterminate"));
  } else {
    progress.push_back(ProgressView(phase.progressValue()).frame(200, std::nullopt).tint(AppTheme::accent())
                           .accessibilityIdentifier("shareImport.progressBar"));
    // A recording handled in one piece needs no chunk line. With 5 chunks the line reads, for
    // example, "Chunk 2 of 5".
    if (m.totalChunks.get() >= 2)
      progress.push_back(Text("Chunk " + std::to_string(m.currentChunk.get()) + " of " + std::to_string(m.totalChunks.get()))
                             .font(Font::caption()).foregroundStyle(Color::tertiary()).accessibilityIdentifier("shareImport.chunkLine"));
  }
  if (const auto started = m.transcriptionStartTime.get()) {
    // The start is turned into seconds on the same scale as the timeline's clock, so the two can
    // be subtracted. Holding a plain number also means that the ticking text needs nothing from
    // the model.
    const double start = platform::secondsSince1970(*started);
    // The text is rebuilt every second by itself, without waiting for a change in the model.
    // Started at 1000 and drawn at 1075, it reads "Elapsed: 1:15".
    progress.push_back(TimelineView(1, [start](Context&, double now) {
                         return Text(ShareImportView::elapsedText(now - start)).font(Font::caption()).monospacedDigit()
                             .foregroundStyle(Color::tertiary()).accessibilityIdentifier("shareImport.elapsed");
                       }));
  }
  return VStack({Spacer(), badge(AppTheme::accent(), ShareImportView::phaseSymbol(phase)), VStack(titleLines(m, phase.displayText()), 8),
                 VStack(std::move(progress), 12), fileBox(m, "Duration: " + m.formattedDuration()), Spacer()},
                32)
      .padding()
      .accessibilityIdentifier("shareImport.transcribing");
}

// The square only mirrors the flag passed in. The toggle changes the model's set of selected
// actions, and the next build draws the new state.
Node outputActionRow(const OutputAction& action, bool selected, std::function<void()> onToggle) {
  return Button(std::move(onToggle),
                shareCard(HStack({Symbol(selected ? "checkmark.square.fill" : "square")
                                      .foregroundStyle(selected ? AppTheme::powerAccent() : Color::secondary()),
                                  Symbol(std::string(editorIcon(action.type))).foregroundStyle(Color::secondary()).frame(24, std::nullopt),
                                  VStack({Text(action.label).foregroundStyle(Color::primary()),
                                          Text(std::string(displayName(action.type))).font(Font::caption()).foregroundStyle(Color::tertiary())},
                                         2, "leading"),
                                  Spacer()},
                                 12)))
      .buttonStyle("plain")
      .accessibilityIdentifier("shareImport.output." + action.id.uuidString());
}

Node outputSelection(const ModelPtr& model) {
  auto& m = *model;
  std::weak_ptr<ShareImportViewModel> weak = model;
  // This is a reference into the model, good only while the function runs. The actions below
  // therefore capture the weak pointer and never this text.
  const std::string& text = m.extractedText.get();
  std::vector<Node> sections;
  sections.push_back(VStack({HStack({Text(m.contentType.get() == SharedContentType::audio ? "Transcription" : "Extracted Text")
                                         .font(Font::headline()),
                                     Spacer(),
                                     Text(std::to_string(ShareImportView::wordCount(text)) + " words").font(Font::caption())
                                         .foregroundStyle(Color::tertiary()).accessibilityIdentifier("shareImport.wordCount")}),
                             shareCard(Text(text).font(Font::body()).foregroundStyle(Color::secondary()).textSelection(true)
                                           .maxWidthInfinity("leading"))
                                 .accessibilityIdentifier("shareImport.extractedText")},
                            8, "leading"));
  std::vector<Node> output{Text("Output Actions").font(Font::headline())};
  // A missing power mode and a mode without output actions are treated alike: both get the message
  // in the other branch.
  if (m.selectedPowerMode.get() && !m.selectedPowerMode.get()->outputActions.empty()) {
    std::vector<Node> rows;
    // The ticks come from the model's set of selected ids, not from the mode, so the user's choice
    // for this run leaves the mode's own list as it is.
    for (const auto& a : m.selectedPowerMode.get()->outputActions)
      rows.push_back(outputActionRow(a, m.selectedOutputActions.get().contains(a.id), [weak, id = a.id] {
        if (auto mm = weak.lock()) mm->toggleOutputAction(id);
      }));
    output.push_back(LazyVStack(std::move(rows), 8));
  } else {
    output.push_back(Text("No output actions configured for this Power Mode").foregroundStyle(Color::secondary()).padding()
                         .accessibilityIdentifier("shareImport.noOutputActions"));
  }
  sections.push_back(VStack(std::move(output), 12, "leading"));
  // This button is added whatever the ticks above say, so a run can be started with no output
  // action selected.
  sections.push_back(shareLargeButton(HStack({Symbol("bolt.fill"), Text("Process with Power Mode")}, 8).foregroundStyle(Color::white(1)),
                                      ui::LinearGradient(AppTheme::powerGradient()),
                                      [weak] {
                                        if (auto mm = weak.lock()) mm->startPowerModeRun();
                                      },
                                      "shareImport.process"));
  return ScrollView(VStack(std::move(sections), 24, "leading").padding()).accessibilityIdentifier("shareImport.selectOutput");
}

Node processingView(const ShareImportViewModel& m) {
  std::vector<Node> column{Spacer(), ProgressView().scaleEffect(2),
                           Text("Processing...").font(Font::title3()).foregroundStyle(Color::secondary())};
  // The mode line is optional and sits between the two spacers, which is why the column is put
  // together piece by piece.
  if (m.selectedPowerMode.get())
    column.push_back(HStack({Symbol(m.selectedPowerMode.get()->icon), Text(m.selectedPowerMode.get()->name)}, 8).font(Font::subheadline())
                         .foregroundStyle(AppTheme::powerAccent()));
  column.push_back(Spacer());
  return VStack(std::move(column), 24).accessibilityIdentifier("shareImport.processing");
}

Node resultView(const ModelPtr& model, Context& ctx, std::function<void()> exit) {
  auto& m = *model;
  std::vector<Node> parts{VStack({Symbol("checkmark.circle.fill").font(Font::system(64)).foregroundStyle(Color::named("green")),
                                  Text("Complete!").font(Font::title2()).fontWeight("semibold")},
                                 12)
                              .padding("top", 32)
                              .maxWidthInfinity()};
  // A run can succeed although some provider choice could not serve, so the notices are shown here
  // as well as on the error screen, above the result.
  if (auto notice = providerNoticeLines(m)) parts.push_back(std::move(*notice));
  // Without a stored result the heading and the buttons still appear, and only the result card is
  // missing.
  if (m.result.get())
    parts.push_back(VStack({Text("Result").font(Font::headline()),
                            shareCard(Text(m.result.get()->markdownOutput).font(Font::body()).textSelection(true).maxWidthInfinity("leading"))
                                .accessibilityIdentifier("shareImport.result")},
                           8, "leading"));
  std::weak_ptr<ShareImportViewModel> weak = model;
  // The copy function is taken from the environment now because the context is not at hand when
  // the button is pressed. The result is read only at that moment, and nothing is copied if the
  // model, the result or the copy function is missing.
  auto copy = [weak, copyText = ctx.environment().copyText] {
    auto mm = weak.lock();
    if (mm && mm->result.get() && copyText) copyText(mm->result.get()->markdownOutput);
  };
  // Both labels stretch to the full width, so the two buttons share the row. The exit action is
  // moved into "Done", its last use here.
  parts.push_back(HStack({shareLargeButton(HStack({Symbol("doc.on.doc"), Text("Copy")}, 8).foregroundStyle(AppTheme::powerAccent()),
                                           ColorView(AppTheme::powerAccent().opacity(0.15)), copy, "shareImport.copy"),
                          shareLargeButton(Text("Done").foregroundStyle(Color::white(1)), ui::LinearGradient(AppTheme::powerGradient()),
                                           std::move(exit), "shareImport.done")},
                         12));
  return ScrollView(VStack(std::move(parts), 24, "leading").padding()).accessibilityIdentifier("shareImport.complete");
}

}  // namespace shareImportView

// The values are positional and must follow the field order of TypeStyle: title, header symbol,
// colour, action symbol, action title, type name. The last one also ends up inside a sentence, the
// "with Audio import" caption of the power mode list.
ShareImportView::TypeStyle ShareImportView::style(SharedContentType type) {
  switch (type) {
    case SharedContentType::audio: return {"Import Audio", "waveform", "red", "waveform.badge.mic", "Transcribe Audio", "Audio"};
    case SharedContentType::text: return {"Import Text", "doc.text.fill", "blue", "doc.text", "Process Text", "Text"};
    case SharedContentType::image: return {"Import Image", "photo.fill", "purple", "text.viewfinder", "Extract Text (OCR)", "Image"};
    case SharedContentType::url: return {"Import URL", "link", "green", "globe", "Fetch & Extract", "Web Link"};
    case SharedContentType::pdf: return {"Import PDF", "doc.richtext.fill", "orange", "doc.richtext", "Extract from PDF", "PDF"};
  }
  // Reached only by a value that matches no case above. The audio case returns at once, so this
  // call goes no deeper than one level.
  return style(SharedContentType::audio);
}

// Each phase has its own symbol for the badge. The return after the switch covers a kind outside
// the listed ones and uses the transcribing symbol.
std::string ShareImportView::phaseSymbol(const TranscriptionPhase& phase) {
  switch (phase.kind) {
    case TranscriptionPhase::Kind::preparing: return "doc.badge.gearshape";
    case TranscriptionPhase::Kind::compressing: return "arrow.down.right.and.arrow.up.left";
    case TranscriptionPhase::Kind::splitting: return "scissors";
    case TranscriptionPhase::Kind::transcribing: return "waveform";
    case TranscriptionPhase::Kind::combining: return "text.justify.left";
    case TranscriptionPhase::Kind::complete: return "checkmark.circle.fill";
  }
  return "waveform";
}

std::string ShareImportView::elapsedText(double seconds) {
  // A start later than the clock, or a value that is not finite, shows as 0:00. The finite test
  // has to come before the cast, because converting NaN or infinity to an integer is undefined.
  const long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
  char buffer[48];
  // Fractions are dropped and seconds are padded to two digits: 125.9 becomes 125 and reads
  // "2:05". Minutes do not roll over into hours, so 3725 seconds read "62:05".
  std::snprintf(buffer, sizeof buffer, "Elapsed: %ld:%02ld", whole / 60, whole % 60);
  return buffer;
}

std::size_t ShareImportView::wordCount(const std::string& text) {
  // The count is taken from the cost breakdown's own word counter, so the number on screen follows
  // the same rule as the costs.
  return static_cast<std::size_t>(CostBreakdown::countWords(text));
}

std::string ShareImportView::instructionLine(const std::string& instruction) {
  // Length and cut both go through the platform's text helpers, so they measure in the same unit.
  // An instruction of exactly 60 characters is returned whole, while one of 61 becomes its first
  // 60 plus three dots, 63 in all.
  if (platform::text::characterCount(instruction) <= 60) return instruction;
  return std::string(platform::text::prefix(instruction, 60)) + "...";
}

Node ShareImportView::body(Context& ctx) const {
  auto make = makeModel;
  const auto id = shareId;
  const auto type = contentType;
  // The factory captures copies of the fields instead of this view, so it does not depend on how
  // long the view value lives. A model maker supplied by the owner wins, and the share id and
  // content type are then not used here.
  auto& model = ctx.stateObject<ShareImportViewModel>("model", [make, id, type] {
    if (make) return make();
    return ShareImportViewModel::make(id, type, {});
  });
  // The model must already be owned by a shared pointer at this point, otherwise shared_from_this
  // throws. The shared handle is what the builders turn into weak pointers, and the disappear
  // handler keeps it so that leave() can still reach the model as the sheet closes.
  shareImportView::ModelPtr owned = model.shared_from_this();
  SharedSettings& settings = model.settings();
  // Contexts and active power modes live in the settings, not in the model, so without this a
  // change there would not redraw the ready form.
  ctx.observe(settings);
  auto exit = shareImportView::shareExit(owned, ctx.environment().dismiss);

  Node content = EmptyView();
  const auto& state = model.state.get();
  // Each state replaces the whole content. Builders whose buttons act on the model get the shared
  // handle, while those that only display get a plain reference; the error screen acts through the
  // exit action alone.
  switch (state.kind) {
    case shareImportView::StateKind::loading: content = shareImportView::loadingView(); break;
    case shareImportView::StateKind::ready: content = shareImportView::readyForm(owned, ctx, settings); break;
    case shareImportView::StateKind::extracting: content = shareImportView::extractingView(model); break;
    case shareImportView::StateKind::transcribing: content = shareImportView::transcribingView(model); break;
    case shareImportView::StateKind::selectOutput: content = shareImportView::outputSelection(owned); break;
    case shareImportView::StateKind::processing: content = shareImportView::processingView(model); break;
    case shareImportView::StateKind::complete: content = shareImportView::resultView(owned, ctx, exit); break;
    case shareImportView::StateKind::error: content = shareImportView::errorView(model, state.message, exit); break;
  }
  // Cancel sits in the toolbar outside the switch, so it is there in every state, including while
  // work is running. It shares its action with Done and Dismiss.
  Node cancel = Button(exit, Text("Cancel")).accessibilityIdentifier("shareImport.cancel");
  // The background is the first layer, so the content is drawn over it and stretched to fill the
  // sheet. The title uses the model's content type, not this view's field, and so agrees with the
  // colours and labels of the builders.
  Node root = NavigationStack(ZStack({screenBackground(ctx), content.maxWidthInfinity().frameLimits({}, ui::infinity, {}, ui::infinity)})
                                  .navigationTitle(style(model.contentType.get()).title)
                                  .toolbar("topBarLeading", std::move(cancel)));
  // However the sheet closes (a swipe included), the work ends and the hand-off goes.
  root.onDisappear([owned] { owned->leave(); });
  return root;
}

}  // namespace orvale
