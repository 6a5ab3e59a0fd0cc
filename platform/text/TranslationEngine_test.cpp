#include "platform/text/TranslationEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvale::platform {
namespace {

TEST(TidiedTranslation, BlanksTheEngineKeptOrLeftGo) {
  struct Case {
    const char* engine;
    const char* tidied;
  };
  const Case cases[] = {
      {" Es todo   sabemos ma\u00F1ana por la ma\u00F1ana", "Es todo sabemos ma\u00F1ana por la ma\u00F1ana"},
      {"Aquello es todo ,  sabemos  ma\u00F1ana .", "Aquello es todo, sabemos ma\u00F1ana."},
      {"Hola\t\tamigo  \n  segunda  l\u00EDnea ", "Hola amigo\nsegunda l\u00EDnea"},
      {"\u00BFQu\u00E9 tal ?", "\u00BFQu\u00E9 tal ?"},  // only a comma or a full stop pulls its blank in
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tidiedTranslation(c.engine), c.tidied) << c.engine;
}

// The machine's own engine (the bootstrap installs its English-Spanish pair): a dictated text
// with the recogniser's leading blank comes back without stray blanks.
TEST(ApertiumOnThisMachine, ATranslationCarriesNoStrayBlanks) {
  ApertiumTranslationEngine engine;
  const auto pairs = engine.installedPairs();
  const auto pair = std::find_if(pairs.begin(), pairs.end(), [](const TranslationPair& p) { return p.mode == "eng-spa"; });
  if (pair == pairs.end()) GTEST_SKIP() << "apertium-eng-spa is not installed here";
  const std::string out = engine.translate(*pair, " That's all, we know tomorrow morning.");
  EXPECT_FALSE(out.empty());
  EXPECT_NE(out.front(), ' ') << out;
  EXPECT_EQ(out.find("  "), std::string::npos) << out;
  EXPECT_EQ(out.find(" ,"), std::string::npos) << out;
}

}  // namespace
}  // namespace orvale::platform
