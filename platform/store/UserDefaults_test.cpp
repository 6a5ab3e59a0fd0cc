/*
 * Checks a defaults suite against real files in a temporary home: what is stored and converted,
 * what two handles, threads or processes see of each other's writes, and what is refused or left
 * on disk. Tests on the fixture start with one open suite and add a second handle on the same file
 * where sharing matters. One test starts this test program again as a child, which then runs only
 * the disabled test that compares the suite with values from its environment.
 */
#include "platform/store/UserDefaults.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileScan.h"
#include "tests/support/PlantedDefaults.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

using namespace orvale::platform;
using orvale::testing::TempHome;
using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

namespace {
// Member order matters: the path is built from home and the suite is opened from the path.
// Destruction runs the other way, so the suite is closed before its home goes.
class UserDefaultsTest : public ::testing::Test {
protected:
  TempHome home;
  std::filesystem::path file = home.path() / "suite" / "UserDefaults.sqlite";
  UserDefaults defaults{file};
};

// Half a second is exact in a double, so this date comes back from storage unrounded and can be
// compared with ==.
Date defaultsSampleDate() { return dateFromSecondsSinceReferenceDate(800'000'000.5); }

// Gives the permission bits alone, without the file type. A file that cannot be examined gives 0,
// which never equals the expected 0600, so a missing file fails the check.
unsigned defaultsModeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}
}  // namespace

TEST_F(UserDefaultsTest, EveryKindComesBackAsItWasStored) {
  // Besides the plain kinds, the table holds values that are easily confused or damaged: an
  // integer beyond 32 bits, a real without a fraction that must not turn into an integer, empty
  // strings and data, bytes that are zero, and a key containing SQL.
  const std::vector<std::pair<std::string, PropertyListValue>> values = {
      {"bool", true},
      {"false", false},
      {"integer", std::int64_t{-9'000'000'000}},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"real", 0.1},
      {"whole real", 3.0},
      {"infinity", -std::numeric_limits<double>::infinity()},
      {"string", "Grüße, \"world\""},
      {"empty string", ""},
      {"data", Bytes{0, 0, 7, 255}},
      {"empty data", Bytes{}},
      {"date", defaultsSampleDate()},
      {"string array", std::vector<std::string>{"en", "de", ""}},
      {"array", Array{1, "two", 3.5, false, Bytes{9}, defaultsSampleDate(), Array{}}},
      {"dictionary", Dictionary{{"nested", Dictionary{{"list", Array{"x"}}}}, {"flag", true}}},
      {"x'); DROP TABLE defaults; --", "a key is only ever a bound value"},
  };
  // Everything is written before anything is read, so a key that disturbed another key's row would
  // show up in the second loop.
  for (const auto& [key, value] : values) defaults.set(value, key);
  for (const auto& [key, value] : values) {
    auto back = defaults.objectForKey(key);
    ASSERT_TRUE(back.has_value()) << key;
    EXPECT_EQ(*back, value) << key;
    // The kind is compared separately from the value, through the reader that answers for the kind
    // alone.
    EXPECT_EQ(defaults.typeForKey(key), value.type()) << key;
  }
  EXPECT_EQ(defaults.stringArrayForKey("string array"), (std::vector<std::string>{"en", "de", ""}));
  EXPECT_EQ(defaults.dataForKey("empty data"), Bytes{});
  EXPECT_EQ(defaults.dateForKey("date"), defaultsSampleDate());
  EXPECT_EQ(defaults.arrayForKey("array")->size(), 7u);
  EXPECT_TRUE(defaults.dictionaryForKey("dictionary")->contains("nested"));

  // NaN is not equal to itself, so it cannot stand in the table above, whose check is ==.
  defaults.set(std::nan(""), "nan");
  EXPECT_TRUE(std::isnan(defaults.doubleForKey("nan")));
  EXPECT_EQ(defaults.typeForKey("nan"), PropertyListType::real);
}

TEST_F(UserDefaultsTest, AbsentKeysReadAsDefaultsButAreNotPresent) {
  EXPECT_FALSE(defaults.boolForKey("missing"));
  EXPECT_EQ(defaults.integerForKey("missing"), 0);
  EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
  EXPECT_FALSE(defaults.stringForKey("missing"));
  EXPECT_FALSE(defaults.dataForKey("missing"));
  EXPECT_FALSE(defaults.dateForKey("missing"));
  EXPECT_FALSE(defaults.objectForKey("missing"));
  EXPECT_FALSE(defaults.arrayForKey("missing"));
  EXPECT_FALSE(defaults.stringArrayForKey("missing"));
  EXPECT_FALSE(defaults.dictionaryForKey("missing"));
  EXPECT_FALSE(defaults.contains("missing"));
  EXPECT_FALSE(defaults.typeForKey("missing"));

  // A stored false or 0 reads like the default, yet it is there.
  defaults.set(false, "off");
  // The absent keys above gave the same false and 0, so only contains() and typeForKey() can tell
  // these stored values from missing ones.
  defaults.set(0, "none");
  EXPECT_FALSE(defaults.boolForKey("off"));
  EXPECT_TRUE(defaults.contains("off"));
  EXPECT_EQ(defaults.integerForKey("none"), 0);
  EXPECT_EQ(defaults.typeForKey("none"), PropertyListType::integer);

  defaults.removeObject("off");
  EXPECT_FALSE(defaults.contains("off"));
  EXPECT_FALSE(defaults.objectForKey("off"));
  defaults.removeObject("never stored");  // not an error
}

// Each row gives a stored value and then what the boolean, integer, double and string readers must
// make of it. For example -2.75 is true, is cut toward zero to -2 where rounding down would give
// -3, and keeps its fraction as a double and as text.
TEST_F(UserDefaultsTest, ReadersConvertNumbersAndStringsAsDocumented) {
  struct Case {
    PropertyListValue stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
  };
  // Edge cases worth keeping: 1e300 is held at the largest integer, "YES" is true yet counts as 0,
  // "12abc" is not read as 12, and " 42 " is a number although its text keeps the spaces. The last
  // four kinds have no text at all, which differs from the empty string.
  const Case cases[] = {
      {true, true, 1, 1.0, "1"},
      {false, false, 0, 0.0, "0"},
      {1, true, 1, 1.0, "1"},
      {-7, true, -7, -7.0, "-7"},
      {0, false, 0, 0.0, "0"},
      {2.75, true, 2, 2.75, "2.75"},
      {-2.75, true, -2, -2.75, "-2.75"},
      {0.0, false, 0, 0.0, "0"},
      {1e300, true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
      {"1", true, 1, 1.0, "1"},
      {" 42 ", true, 42, 42.0, " 42 "},
      {"0", false, 0, 0.0, "0"},
      {"3.9", true, 3, 3.9, "3.9"},
      {"YES", true, 0, 0.0, "YES"},
      {"true", true, 0, 0.0, "true"},
      {"no", false, 0, 0.0, "no"},
      {"12abc", false, 0, 0.0, "12abc"},
      {"", false, 0, 0.0, ""},
      {Bytes{1}, false, 0, 0.0, std::nullopt},
      {defaultsSampleDate(), false, 0, 0.0, std::nullopt},
      {Array{1}, false, 0, 0.0, std::nullopt},
      {Dictionary{{"a", 1}}, false, 0, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    // One key serves all rows, so each write also replaces a value that is often of another kind.
    defaults.set(c.stored, "k");
    auto label = c.stored.serialized();
    EXPECT_EQ(defaults.boolForKey("k"), c.asBool) << label;
    EXPECT_EQ(defaults.integerForKey("k"), c.asInteger) << label;
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), c.asDouble) << label;
    EXPECT_EQ(defaults.stringForKey("k"), c.asString) << label;
  }
}

TEST_F(UserDefaultsTest, KindSpecificReadersAnswerOnlyForTheirKind) {
  defaults.set(defaultsSampleDate(), "date");
  // The very number the date is stored as, but saved as a real: the recorded kind decides what
  // dateForKey answers, not the content.
  defaults.set(secondsSinceReferenceDate(defaultsSampleDate()), "seconds");
  // A string that could pass for encoded data stays a string, and dataForKey does not try to
  // decode it.
  defaults.set("AAE=", "base64 text");
  // A single element that is not a string makes stringArrayForKey refuse the whole array, while
  // arrayForKey still returns both elements.
  defaults.set(Array{"a", 1}, "mixed");

  EXPECT_EQ(defaults.typeForKey("date"), PropertyListType::date);
  EXPECT_TRUE(defaults.dateForKey("date").has_value());
  EXPECT_EQ(defaults.doubleForKey("date"), 0.0) << "a date is not a number";
  EXPECT_FALSE(defaults.dateForKey("seconds").has_value()) << "a number is not a date";
  EXPECT_FALSE(defaults.dataForKey("base64 text").has_value());
  EXPECT_FALSE(defaults.stringArrayForKey("mixed").has_value());
  EXPECT_EQ(defaults.arrayForKey("mixed")->size(), 2u);
  EXPECT_FALSE(defaults.dictionaryForKey("mixed").has_value());
  EXPECT_FALSE(defaults.arrayForKey("date").has_value());
}

TEST_F(UserDefaultsTest, TwoSuiteObjectsOnOneFileSeeEachOthersWritesAtOnce) {
  UserDefaults other(file);
  defaults.set("from the first", "a");
  EXPECT_EQ(other.stringForKey("a"), "from the first");
  other.set(5, "b");
  EXPECT_EQ(defaults.integerForKey("b"), 5);
  // Adds one to the integer found, counting a missing or other value as 0, so the 5 written above
  // through this handle becomes 6.
  other.update("b", [](auto v) -> std::optional<PropertyListValue> { return (v && v->isInteger() ? *v->asInteger() : 0) + 1; });
  EXPECT_EQ(defaults.integerForKey("b"), 6);
  other.removeObject("a");
  EXPECT_FALSE(defaults.contains("a"));

  EXPECT_EQ(defaults.allKeys(), std::vector<std::string>{"b"});
  defaults.set(true, "a");
  EXPECT_EQ(other.dictionaryRepresentation(), (Dictionary{{"a", true}, {"b", 6}}));
  EXPECT_TRUE(other.synchronize());
}

// The other process of the test below: opens the suite named in its environment, checks the
// "key=value" pairs given there (separated by ';') and closes it, its process's last handle.
TEST(UserDefaultsOtherProcess, DISABLED_ReadsTheValuesItIsGiven) {
  // Both variables are set by the test that starts this process. The disabled prefix keeps an
  // ordinary run, which has neither, from failing here.
  const char* file = std::getenv("ORVALE_DEFAULTS_FILE");
  const char* expected = std::getenv("ORVALE_DEFAULTS_EXPECT");
  ASSERT_TRUE(file && expected);
  UserDefaults own{std::filesystem::path(file)};
  std::string pairs = expected;
  // Walks the pairs from one ';' to the next. In "a=before;b=after" the first ';' is at 8, so the
  // first pair is characters 0 to 7 and the next starts at 9. The last pair ends at the end of the
  // text, which puts the position past it and ends the loop.
  for (std::size_t at = 0; at < pairs.size();) {
    auto end = pairs.find(';', at);
    if (end == std::string::npos) end = pairs.size();
    const auto pair = pairs.substr(at, end - at);
    // The first '=' separates key and value, so a value may contain more of them, but a key may
    // not.
    const auto eq = pair.find('=');
    EXPECT_EQ(own.stringForKey(pair.substr(0, eq)), pair.substr(eq + 1));
    at = end + 1;
  }
}

// A process that opens the suite a second time keeps its locks on the file: another process
// that opens and closes it meanwhile must not take the log away, or what the first process
// writes afterwards would never reach anyone else.
TEST_F(UserDefaultsTest, ASecondHandleInOneProcessKeepsItsWritesVisibleToOtherProcesses) {
  // Starts this same executable through /proc, limited to the disabled test above, and waits for
  // it to end. The exit code is 0 only when its expectations held; otherwise the child's output
  // becomes the failure message.
  auto otherProcessReads = [&](const std::string& expected) {
    orvale::testing::ChildProcess child(std::filesystem::read_symlink("/proc/self/exe"),
                                        {"--gtest_filter=UserDefaultsOtherProcess.*", "--gtest_also_run_disabled_tests"},
                                        {{"ORVALE_DEFAULTS_FILE", file.string()}, {"ORVALE_DEFAULTS_EXPECT", expected}});
    const auto code = child.wait(std::chrono::seconds(60));
    return ::testing::AssertionResult(code == 0) << child.out;
  };
  defaults.set("before", "a");
  UserDefaults second(file);
  // This run is also the disturbance itself: the child opens the suite and closes it while both
  // handles here stay open. The two writes that follow must still reach the second child.
  ASSERT_TRUE(otherProcessReads("a=before"));
  defaults.set("after", "b");
  second.set("too", "c");
  EXPECT_TRUE(otherProcessReads("a=before;b=after;c=too"));
}

TEST_F(UserDefaultsTest, UpdateReadsAndWritesOneKeyAsOneChange) {
  // Builds an update function that appends one item to the array it is given, starting from an
  // empty array when the key is absent or holds another kind. Calls with "x" and then "y"
  // therefore leave x, y.
  auto append = [](std::string item) {
    return [item](std::optional<PropertyListValue> v) -> std::optional<PropertyListValue> {
      Array a = v && v->isArray() ? *v->asArray() : Array{};
      a.emplace_back(item);
      return a;
    };
  };
  EXPECT_EQ(defaults.update("list", append("x")), PropertyListValue(Array{"x"}));
  defaults.update("list", append("y"));
  EXPECT_EQ(defaults.stringArrayForKey("list"), (std::vector<std::string>{"x", "y"}));

  // A throwing update changes nothing, and the suite stays usable.
  EXPECT_THROW(defaults.update("list",
                               [&](std::optional<PropertyListValue>) -> std::optional<PropertyListValue> {
                                 // This write goes through the handle whose update is still
                                 // running, so it belongs to the same transaction and must vanish
                                 // with it.
                                 defaults.set("written inside", "other");
                                 throw std::runtime_error("no");
                               }),
               std::runtime_error);
  EXPECT_EQ(defaults.stringArrayForKey("list"), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(defaults.contains("other")) << "writes inside a failed update are rolled back too";

  // Returning nothing removes the key.
  EXPECT_FALSE(defaults.update("list", [](auto) { return std::optional<PropertyListValue>(); }).has_value());
  EXPECT_FALSE(defaults.contains("list"));
  // A plain write must work after the failed and the removing update, which shows that neither
  // left a transaction open.
  defaults.set(1, "after");
  EXPECT_EQ(defaults.integerForKey("after"), 1);
}

// Four threads add one 50 times each, so the counter must end at 200; two updates that read the
// same old value would leave it lower.
TEST_F(UserDefaultsTest, ConcurrentUpdatesFromManyThreadsAndObjectsLoseNothing) {
  UserDefaults second(file);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Even threads share one handle and odd threads the other, so updates compete both inside
      // one object and between two connections.
      auto& suite = t % 2 == 0 ? defaults : second;
      for (int i = 0; i < kEach; ++i)
        suite.update("counter", [](auto v) -> std::optional<PropertyListValue> { return (v && v->isInteger() ? *v->asInteger() : 0) + 1; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(defaults.integerForKey("counter"), kThreads * kEach);
}

TEST_F(UserDefaultsTest, FilesArePrivateAndSuitesLiveInTheirContainers) {
  defaults.set(1, "k");
  EXPECT_EQ(defaultsModeOf(file), 0600u);
  // SQLite keeps its log and shared index beside the file, and the log holds values too, so both
  // need the same private mode. They are checked only if present, because their existence depends
  // on the state of the connection.
  for (const char* suffix : {"-wal", "-shm"}) {
    auto side = file;
    side += suffix;
    if (std::filesystem::exists(side)) {
      EXPECT_EQ(defaultsModeOf(side), 0600u) << suffix;
    }
  }

  auto paths = home.paths();
  auto group = UserDefaults::suite(paths, "group.example.suite");
  EXPECT_EQ(group.file(), paths.appGroupContainer("group.example.suite") / "UserDefaults.sqlite");
  auto own = UserDefaults::appDefaults(paths);
  EXPECT_EQ(own.file(), paths.appSupport() / "UserDefaults.sqlite");
  group.set("shared", "k");
  EXPECT_FALSE(own.contains("k")) << "the app's own defaults are a different file";
  // A newly opened object for the same group name must lead to the same file and find the value.
  EXPECT_EQ(UserDefaults::suite(paths, "group.example.suite").stringForKey("k"), "shared");
}

TEST(UserDefaults, AFileThatIsNotADatabaseIsAClearError) {
  TempHome home;
  auto file = home.path() / "UserDefaults.sqlite";
  // The stream is a temporary, so the text is flushed and the file closed before the suite opens
  // it.
  std::ofstream(file) << "this is not a database, and it is long enough to be read as a header";
  try {
    UserDefaults defaults(file);
    FAIL() << "opened a file that is not a database";
  } catch (const UserDefaultsError& e) {
    // The exception is caught by hand because its message matters too: it must name the file
    // concerned.
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
}

// A value nested deeper than the reader accepts is refused on writing (it would otherwise be
// stored and read back as nothing); one level less is kept. Also through update().
TEST_F(UserDefaultsTest, AValueNestedDeeperThanTheReaderAcceptsIsRefusedOnWriting) {
  // Wraps a string in the given number of one-element arrays: 0 gives the bare string and 2 gives
  // an array in an array around it.
  auto nested = [](int levels) {
    PropertyListValue v(std::string("leaf"));
    for (int i = 0; i < levels; ++i) v = PropertyListValue(Array{v});
    return v;
  };
  const int limit = PropertyListValue::maximumNestingDepth;
  defaults.set(nested(limit), "deepest");
  EXPECT_EQ(defaults.objectForKey("deepest"), nested(limit));
  defaults.set(PropertyListValue(std::int64_t{1}), "kept");
  EXPECT_THROW(defaults.set(nested(limit + 1), "kept"), UserDefaultsError);
  // The value handed back by an update must meet the same limit as one given to set(), and the
  // refusal must leave the stored 1 alone.
  EXPECT_THROW(defaults.update("kept", [&](auto) { return nested(limit + 1); }), UserDefaultsError);
  EXPECT_EQ(defaults.integerForKey("kept"), 1) << "the old value stays";
  // Empty containers at the last level are fine; a dictionary counts like an array.
  PropertyListValue deepEmpty(Array{});
  // The empty array ends up inside as many dictionaries as the limit allows, at the same depth as
  // the string in nested(limit). That is one container more in total, yet nothing lies deeper than
  // the limit.
  for (int i = 0; i < limit; ++i) deepEmpty = PropertyListValue(Dictionary{{"k", deepEmpty}});
  EXPECT_NO_THROW(defaults.set(deepEmpty, "empty"));
  EXPECT_TRUE(defaults.objectForKey("empty"));
}

// Covers three ways a value can go: a removed short row, an overwritten value and a removed long
// one. The files are searched while the suite is open and again after the inner block has closed
// it, since closing may write to them as well.
TEST(UserDefaults, ARemovedOrOverwrittenSecretLeavesNoCopyOnceCheckpointed) {
  TempHome home;
  const std::string secret = "sk-removed-secret-0123456789abcdefghijklmnop";
  {
    UserDefaults defaults(home.path() / "suite" / "UserDefaults.sqlite");
    // Neighbours keep the page in use, so only zeroing (not a dropped page) can hide the value.
    for (int i = 0; i < 20; ++i) defaults.set(std::string(200, 'a' + static_cast<char>(i)), "filler" + std::to_string(i));
    defaults.set(secret, "legacyKey");
    defaults.set(bytesFromString(R"([{"apiKey":")" + secret + R"("}])"), "document");
    // More than 5000 bytes do not fit into one page of SQLite's default size, so the secret at the
    // end lies away from the start of its row.
    defaults.set(std::string(5000, 'x') + secret, "spillsOntoOverflowPages");
    // The search must find the secret while it is stored, or finding nothing later would prove
    // nothing.
    EXPECT_FALSE(orvale::testing::filesContaining(home.path(), secret).empty());

    defaults.removeObject("legacyKey");
    defaults.set(bytesFromString(R"([{"apiKey":"configured"}])"), "document");
    defaults.removeObject("spillsOntoOverflowPages");
    // No other connection is reading, so the whole log can be copied and truncated, and true is
    // the only right answer.
    EXPECT_TRUE(defaults.checkpoint());
    EXPECT_EQ(orvale::testing::filesContaining(home.path(), secret), std::vector<std::filesystem::path>{});
    // A neighbour must survive the zeroing around it; number 3 was filled with 'a' + 3, which is
    // 'd'.
    EXPECT_EQ(defaults.stringForKey("filler3"), std::string(200, 'd'));
  }
  EXPECT_EQ(orvale::testing::filesContaining(home.path(), secret), std::vector<std::filesystem::path>{});
}

namespace {
// What std::clog receives while it lives.
class DefaultsClogCapture {
public:
  // Swapping the buffer returns the previous one, which is kept for the destructor. out_ must be
  // declared before old_, because its buffer is already used while old_ is initialized.
  DefaultsClogCapture() : old_(std::clog.rdbuf(out_.rdbuf())) {}
  // Without this, std::clog would keep pointing into a buffer that dies with this object.
  ~DefaultsClogCapture() { std::clog.rdbuf(old_); }
  std::string text() const { return out_.str(); }

private:
  std::ostringstream out_;
  std::streambuf* old_;
};
}  // namespace

// A value in the file nested deeper than the reader follows reads as nothing through every
// reader, says so once, and leaves every other key of the file readable.
TEST_F(UserDefaultsTest, AStoredValueNestedTooDeepReadsAsNothingOnceLoggedAndTheOtherKeysStillRead) {
  defaults.set(PropertyListValue(std::string("kept")), "neighbour");
  // The rows are put into the file directly, since set() refuses values nested this deep.
  orvale::testing::plantDefaultsRows(
      file, {{"tooDeep", "dictionary", orvale::testing::tooDeepDefaultsText()},
             {"deepArray", "array", R"({"a":[)" + orvale::testing::nestedDefaultsText(5000) + "]}"}});
  DefaultsClogCapture clog;
  // The second round repeats every read, so a message logged per read instead of per key would
  // appear again.
  for (int round = 0; round < 2; ++round) {
    for (const std::string key : {"tooDeep", "deepArray"}) {
      SCOPED_TRACE(key);
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.objectForKey(key)));
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.dictionaryForKey(key)));
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.arrayForKey(key)));
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.stringArrayForKey(key)));
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.stringForKey(key)));
      EXPECT_NO_THROW(EXPECT_FALSE(defaults.boolForKey(key)));
      EXPECT_NO_THROW(EXPECT_EQ(defaults.integerForKey(key), 0));
    }
    PropertyListValue::Dictionary all;
    EXPECT_NO_THROW(all = defaults.dictionaryRepresentation());
    // Of the three rows only the neighbour is readable; the other two are left out and do not make
    // the whole call fail.
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(defaults.stringForKey("neighbour"), "kept");
  }
  const std::string logged = clog.text();
  for (const std::string key : {"\"tooDeep\"", "\"deepArray\""}) {
    // The key is searched with its quotation marks. A first match must exist, and a second search
    // starting just behind it must find nothing.
    const auto first = logged.find(key);
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find(key, first + 1), std::string::npos) << "once: " << logged;
  }
  // An update starts from nothing, as for a missing key, and its new value replaces the old.
  EXPECT_NO_THROW(defaults.update("tooDeep", [](std::optional<PropertyListValue> old) {
    EXPECT_FALSE(old);
    return PropertyListValue(std::int64_t{3});
  }));
  EXPECT_EQ(defaults.integerForKey("tooDeep"), 3);
}
