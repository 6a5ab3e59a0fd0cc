// The report-typo panel over the real correction-quality log and shared log in a temporary
// container: when "Report" is enabled, the entry a report writes, the pre-fill, the delayed close
// and a log line that keeps the typed words out.
#include "keyboard/panels/ReportTypoPanel.h"
#include "keyboard/panels/PanelTestSupport.h"

namespace orvale::keyboard {
namespace {

using namespace ui;

struct ReportTypoTest : testing::PanelTest<ReportTypoPanel> {
  boost::asio::thread_pool pool{1};
  KeyboardLogWriter log{[this] { return std::optional(t.container); }, host.clock(), pool.get_executor()};
  CorrectionQualityLogService quality{t.container / "correction_quality_log.json", log, pool.get_executor()};
  std::shared_ptr<testing::RecordingProxy> proxy = std::make_shared<testing::RecordingProxy>();

  void SetUp() override {
    vm->textDocumentProxy = proxy;
    services->qualityLog = &quality;
    services->log = &log;
  }
  void enter(const std::string& typed, const std::string& correct) {
    host.type(byId("reportTypo.typed"), typed);
    host.type(byId("reportTypo.correct"), correct);
  }
  bool reportEnabled() { return host.isEnabled(host.get(byId("reportTypo.report"))); }
  std::vector<CorrectionQualityEntry> entries() {
    quality.flush();
    return quality.entries();
  }
  std::string logFile() {
    log.flush();
    auto bytes = platform::readFileBytes(t.container / "orvale_logs.jsonl");
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
};

TEST_F(ReportTypoTest, ReportIsEnabledOnlyForTwoDifferentWordsOnceTrimmed) {
  struct Case {
    std::string typed, correct;
    bool enabled;
  } cases[] = {
      {"teh", "the", true},     {"Teh", "teh", false},   {"teh ", "teh", false},  {"  ", "the", false},
      {"teh", "", false},       {"\tteh\t", "the", true}, {"teh\n", "teh", true},  // a line break is no trim
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportTypoPanel::canSubmit(c.typed, c.correct), c.enabled) << "'" << c.typed << "' -> '" << c.correct << "'";
    enter(c.typed, c.correct);
    EXPECT_EQ(reportEnabled(), c.enabled) << "'" << c.typed << "' -> '" << c.correct << "'";
  }
  EXPECT_TRUE(entries().empty());
  // The words are taken as typed: no correction, no capitals.
  for (auto field : {"reportTypo.typed", "reportTypo.correct"}) {
    EXPECT_TRUE(host.get(byId(field)).flag(prop::autocorrectionDisabled));
    EXPECT_EQ(host.get(byId(field)).string(prop::autocapitalization), "never");
  }
}

TEST_F(ReportTypoTest, AReportWritesTheEntryWithTheWordsBeforeTheCursorThenClosesLater) {
  t.appSet("selectedDictationLanguage", std::string("de"));
  proxy->setText("I went to teh", " and back");
  enter(" teh ", "the");
  ASSERT_TRUE(reportEnabled());
  host.tap(byId("reportTypo.report"));
  EXPECT_EQ(t.sounds(), std::vector<std::string>{"1520"});
  // Submitting: the progress shows and a second report is refused.
  EXPECT_TRUE(host.exists(byKind(NodeKind::Progress)));
  EXPECT_FALSE(reportEnabled());
  host.tap(byId("reportTypo.report"));

  const auto written = entries();
  ASSERT_EQ(written.size(), 1u);
  const auto& e = written[0];
  EXPECT_EQ(e.originalWord, "teh");
  EXPECT_EQ(e.correctedWord, "the");
  EXPECT_EQ(e.contextBefore, "I went to");
  EXPECT_EQ(e.contextAfter, "");
  EXPECT_EQ(e.cursorPosition, 13);
  EXPECT_EQ(e.language, "de");
  EXPECT_EQ(e.type, CorrectionType::reported);
  EXPECT_EQ(e.rating, CorrectionQualityRating::pending);
  EXPECT_FALSE(e.skipReason);
  EXPECT_FALSE(e.comment);

  // The shared log has the lengths, not the words.
  const std::string lines = logFile();
  EXPECT_NE(lines.find("Quality log [reported]: 3 chars should be 3 chars [lang: de]"), std::string::npos) << lines;
  EXPECT_NE(lines.find("CorrectionQuality"), std::string::npos);
  EXPECT_EQ(lines.find("teh"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("'the'"), std::string::npos) << lines;

  vm->reportTypoOriginalWord = std::string("teh");
  host.advance(0.29);
  EXPECT_EQ(dismissals, 0);
  host.advance(0.02);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(vm->reportTypoOriginalWord.get(), "");
  EXPECT_EQ(t.sounds().size(), 1u);
}

TEST_F(ReportTypoTest, WithoutAProxyTheReportHasNoContextAndCursorZero) {
  vm->textDocumentProxy.reset();
  t.appSet("keyboardHapticFeedback", false);
  enter("recieve", "receive");
  host.tap(byId("reportTypo.report"));
  const auto written = entries();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].contextBefore, "");
  EXPECT_EQ(written[0].cursorPosition, 0);
  EXPECT_EQ(written[0].language, "en");
  EXPECT_TRUE(t.sounds().empty());
}

TEST_F(ReportTypoTest, ThePreFilledWordStaysAfterCancelAndGoesAfterAReport) {
  shown = false;
  host.tree();
  vm->reportTypoOriginalWord = std::string("teh");
  reopen();
  EXPECT_EQ(host.get(byId("reportTypo.typed")).string(prop::value), "teh");
  EXPECT_EQ(host.get(byId("reportTypo.correct")).string(prop::value), "");
  host.tap(byId("reportTypo.cancel"));
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(vm->reportTypoOriginalWord.get(), "teh");
  EXPECT_TRUE(entries().empty());

  // A report closed by hand before its delay: the delayed step still clears the word and calls
  // the close a second time, without touching the panel that is gone.
  reopen();
  host.type(byId("reportTypo.correct"), "the");
  host.tap(byId("reportTypo.report"));
  host.tap(byId("reportTypo.close"));
  EXPECT_EQ(dismissals, 2);
  EXPECT_FALSE(host.exists(byId("panel.reportTypo")));
  host.advance(0.31);
  EXPECT_EQ(dismissals, 3);
  EXPECT_EQ(vm->reportTypoOriginalWord.get(), "");
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ReportTypoTest, TheDelayedCloseLeavesAViewModelThatIsGoneAlone) {
  enter("teh", "the");
  host.tap(byId("reportTypo.report"));
  shown = false;
  host.runtime().invalidate();
  host.pump();
  vm.reset();
  host.advance(0.31);
  EXPECT_EQ(dismissals, 0);
}

}  // namespace
}  // namespace orvale::keyboard
