/*
 * Drives the section through a TestHost as a user would, with the switch and the menus, and checks
 * what reaches the caller's four overrides. The fixture keeps the overrides in a shared array and
 * logs the name of a binding whenever it is written, so a test can check the stored values as well
 * as which writes took place and in what order. A test sets up the fixture first, builds the
 * section from it, and then reads nodes anew after an event.
 */
#include "core/ui/ProviderOverridesSection.h"

#include "platform/ui/TestHost.h"

#include <gtest/gtest.h>

namespace orvale {
namespace {

using namespace ui;
using Override = std::optional<ProviderSelection>;

// The caller's editing state of the four overrides, and the section built over it.
struct OverridesFixture {
  // Shared with the bindings, so the test sees their writes and can fill in values before the
  // section is built. The indices are 0 transcription, 1 translation, 2 formatting, 3 Power Mode.
  std::shared_ptr<std::array<Override, 4>> values = std::make_shared<std::array<Override, 4>>();
  std::vector<std::string> writes;
  bool streaming = false;

  ProviderOverride bind(int i, std::string name) {
    auto v = values;
    return ProviderOverride([v, i] { return (*v)[i]; },
                            [this, v, i, name](Override o) {
                              (*v)[i] = std::move(o);
                              // The log is reached through this, so the fixture must outlive the
                              // host and must not be moved while bindings are in use.
                              writes.push_back(name);
                            });
  }
  // Copies the streaming flag, so a test sets it before calling. Power Mode gets an empty provider
  // list on purpose, and the translation default, google, is not among the providers offered
  // there: the global entry names it all the same.
  ProviderOverridesSection section() {
    using P = AIProvider;
    return ProviderOverridesSection{bind(0, "transcription"), bind(1, "translation"), bind(2, "formatting"), bind(3, "ai"),
                                    {P::openAI, P::deepgram}, {P::openAI, P::deepL}, {P::openAI, P::anthropic}, {},
                                    P::openAI, P::google, P::anthropic, P::openAI, streaming};
  }
};

// Must match the identifier that ProviderDropdown::body builds from its label.
Query row(std::string label) { return byId("providerDropdown." + label); }


// Looks among the row's direct children only, so the picker must not be nested deeper. Throwing
// makes the test fail here rather than go on with a wrong node.
Node pickerIn(TestHost& host, const std::string& label) {
  Node r = host.get(row(label));
  for (auto& c : r.children())
    if (c.kind() == NodeKind::Picker) return c;
  throw std::runtime_error("no picker");
}

TEST(ProviderOverridesSection, SwitchStartsFromTheOverridesAndOffClearsAllFour) {
  OverridesFixture f;
  TestHost host(f.section());
  // With four empty overrides the switch starts off, and the rows are not built at all.
  EXPECT_FALSE(host.get(byKind(NodeKind::Toggle)).flag(prop::isOn));
  EXPECT_FALSE(host.exists(row("Transcription")));
  host.toggle(byKind(NodeKind::Toggle), true);
  EXPECT_TRUE(f.writes.empty());  // turning on writes nothing
  for (auto label : {"Transcription", "Translation", "Formatting", "Power Mode"}) {
    EXPECT_TRUE(host.exists(row(label)));
    EXPECT_EQ(pickerIn(host, label).string(prop::selection), "globalDefault") << label;
  }
  // the formatting row names its global default in the first entry
  Node formatting = pickerIn(host, "Formatting");
  EXPECT_EQ(host.textOf(formatting.children()[0]).find("(Claude)") != std::string::npos, true) << host.dump();
  EXPECT_EQ(formatting.children()[1].kind(), NodeKind::Divider);
  // an empty list: global entry and divider only
  EXPECT_EQ(pickerIn(host, "Power Mode").children().size(), 2u);

  // The event carries the provider's raw value, which is the tag of its menu entry.
  host.send(pickerIn(host, "Translation"), Event{EventKind::Select, "deepl"});
  EXPECT_EQ((*f.values)[1], (ProviderSelection{ProviderType::cloud(AIProvider::deepL), std::nullopt}));
  // Drops the entry logged by the pick, so the next check sees just the writes made by the switch.
  f.writes.clear();
  host.toggle(byKind(NodeKind::Toggle), false);
  // Four writes although only translation held an override: the switch clears the bindings without
  // looking at their values.
  EXPECT_EQ(f.writes, (std::vector<std::string>{"transcription", "translation", "formatting", "ai"}));
  for (auto& v : *f.values) EXPECT_FALSE(v.has_value());
  EXPECT_FALSE(host.exists(row("Translation")));
}

TEST(ProviderOverridesSection, TheGlobalEntrySaysWhenNoProviderIsSetUp) {
  OverridesFixture f;
  auto section = f.section();
  // Changed before the host is built. Only formatting loses its default, so the transcription row
  // must still name its own.
  section.globalFormatting = std::nullopt;
  TestHost host(section);
  host.toggle(byKind(NodeKind::Toggle), true);
  const std::string formatting = host.textOf(pickerIn(host, "Formatting").children()[0]);
  EXPECT_NE(formatting.find("(none set up)"), std::string::npos) << formatting;
  EXPECT_EQ(formatting.find("Claude"), std::string::npos) << "no provider is named that is not set up";
  EXPECT_NE(host.textOf(pickerIn(host, "Transcription").children()[0]).find("(OpenAI)"), std::string::npos);
}

TEST(ProviderOverridesSection, MappingOfStoredOverrides) {
  OverridesFixture f;
  (*f.values)[3] = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-3-opus-latest")};
  (*f.values)[2] = ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-3-opus-latest")};
  (*f.values)[0] = ProviderSelection{ProviderType::local(LocalModelType::whisperKit), std::nullopt};
  // Has to come before section(), which takes the flag by value.
  f.streaming = true;
  TestHost host(f.section());
  EXPECT_TRUE(host.get(byKind(NodeKind::Toggle)).flag(prop::isOn));
  // The stored model plays no part in the tag; the provider alone selects the entry.
  EXPECT_EQ(pickerIn(host, "Power Mode").string(prop::selection), "anthropic");
  EXPECT_EQ(pickerIn(host, "Transcription").string(prop::selection), "globalDefault");  // a local engine shows as global
  EXPECT_EQ(pickerIn(host, "Translation").string(prop::selection), "globalDefault");
  EXPECT_TRUE((*f.values)[0].has_value());  // and is left as stored

  // the streaming note sits between the transcription and translation rows
  std::string dump = host.dump();
  // Positions in the dump stand for the order on screen. A missing note would give npos, the
  // largest value, and so fail n < tr.
  auto t = dump.find("providerDropdown.Transcription"), n = dump.find("Streaming mode uses global provider"),
       tr = dump.find("providerDropdown.Translation");
  EXPECT_TRUE(t < n && n < tr) << dump;
  // The streaming note informs and does not lock the row.
  EXPECT_TRUE(host.isEnabled(pickerIn(host, "Transcription")));

  // a pick stores the provider with no model, whatever the old one named
  host.send(pickerIn(host, "Formatting"), Event{EventKind::Select, "openai"});
  EXPECT_EQ((*f.values)[2], (ProviderSelection{ProviderType::cloud(AIProvider::openAI), std::nullopt}));
  // a provider the row does not offer is not taken (the Power Mode row offers none here)
  host.send(pickerIn(host, "Power Mode"), Event{EventKind::Select, "openai"});
  // Unchanged down to the model name, which shows that nothing was written; a write would have
  // dropped the model.
  EXPECT_EQ((*f.values)[3], (ProviderSelection{ProviderType::cloud(AIProvider::anthropic), std::string("claude-3-opus-latest")}));
  // The row already showed the global entry, yet picking it still writes, and this is what removes
  // the local engine stored behind it.
  host.send(pickerIn(host, "Transcription"), Event{EventKind::Select, "globalDefault"});
  EXPECT_FALSE((*f.values)[0].has_value());
  // removing every override through the rows leaves the switch on
  host.send(pickerIn(host, "Formatting"), Event{EventKind::Select, "globalDefault"});
  host.send(pickerIn(host, "Power Mode"), Event{EventKind::Select, "globalDefault"});
  // The overrides gave the switch its first value only, so emptying them later does not turn it
  // off.
  EXPECT_TRUE(host.get(byKind(NodeKind::Toggle)).flag(prop::isOn));
}

}  // namespace
}  // namespace orvale
