/*
 * Runs the note writer against a temporary folder and checks the files, modes, log lines and
 * errors it leaves behind. The fixture supplies a vault in that folder and writers with a fixed
 * clock, locale and zone, so that whole notes can be compared as text. Writing is a coroutine,
 * which each test runs to its end before it looks at the disk. Log lines are collected and
 * searched under one mutex.
 */
#include "app/knowledge/ObsidianNoteWriter.h"

#include "platform/Mutex.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestLoop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace orvale {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing note shows up as a failed
// comparison and not as an exception. Binary mode keeps the line endings as written.
std::string writtenNoteText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t noteBlockCount(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The writers' time of day in their locale (the test's noon).
std::string noonText() {
  return platform::Formatters("en_US", "UTC").pattern(platform::dateFromSecondsSince1970(1'797'249'600), "h:mm a");
}

struct ObsidianNoteWriterTest : ::testing::Test {
  ObsidianNoteWriterTest() {
    fs::create_directories(root);
    vault.id = platform::UUID::random();
    vault.localPath = root.string();
  }
  // The log callback captures the fixture, so a writer must not outlive the test that made it.
  ObsidianNoteWriter makeWriter() {
    return ObsidianNoteWriter({platform::Formatters("en_US", "UTC"),
                               [] { return platform::dateFromSecondsSince1970(1'797'249'600); },  // 2026-12-14 12:00 UTC
                               [this](std::string m, std::string, LogEntry::LogLevel) {
                                 platform::MutexLock lock(mutex);
                                 lines.push_back(std::move(m));
                               }});
  }
  testing::TempHome home;
  fs::path root = home.path() / "Vault";
  ObsidianVault vault;
  // Whether the writer logged `line` (it logs on the pool thread that wrote the note).
  bool logged(const std::string& line) {
    platform::MutexLock lock(mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  platform::Mutex mutex;
  std::vector<std::string> lines ORVALE_GUARDED_BY(mutex);
};

// Tokens are matched by case and also inside words: SUMMARY becomes SU12ARY because its MM is
// taken for the month, while {Date} and yyyy stay as they are.
TEST_F(ObsidianNoteWriterTest, DailyPathTemplates) {
  const platform::Formatters utc("en_US", "UTC");
  const auto day = platform::dateFromSecondsSince1970(1'797'249'600);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Daily Notes/{date}.md", "Daily Notes/2026-12-14.md"},
      {"Journal/{YYYY}/{MM}/DD.md", "Journal/2026/12/14.md"},
      {"{YYYY}-{MM}-{DD}.md", "2026-12-14.md"},
      {"SUMMARY/{date}", "SU12ARY/2026-12-14"},
      {"{Date}/yyyy", "{Date}/yyyy"},
  };
  for (const auto& c : cases) {
    ObsidianVault v;
    v.dailyNotePath = c.in;
    EXPECT_EQ(ObsidianNoteWriter::resolveDailyNotePath(v, day, utc), c.out) << c.in;
  }
}

TEST_F(ObsidianNoteWriterTest, AppendsToTheDailyNoteAndNamedNotes) {
  auto writer = makeWriter();
  testing::runAsync(writer.appendToDailyNote("first", vault));
  testing::runAsync(writer.appendToDailyNote("second", vault));
  const auto daily = writtenNoteText(root / "Daily Notes" / "2026-12-14.md");
  // The date heading is written once, when the note is made. Each append then adds a line break, a
  // rule, the time stamp and the content with no final line break, so the second rule directly
  // follows "first".
  EXPECT_EQ(daily, "# 2026-12-14\n\n---\n*Added via Orvale at " + noonText() + "*\n\nfirst\n---\n*Added via Orvale at " + noonText() + "*\n\nsecond");
  // The count covers the content alone, here the 6 letters of "second", not the rule and stamp.
  EXPECT_TRUE(logged("Appended 6 characters to Daily Notes/2026-12-14.md"));

  try {
    testing::runAsync(writer.appendToNote("x", "Projects/Missing", vault, false));
    FAIL();
  } catch (const ObsidianNoteWriterError& e) {
    EXPECT_EQ(e, ObsidianNoteWriterError::invalidPath("Projects/Missing"));
    EXPECT_EQ(e.errorDescription(), "Invalid file path: Projects/Missing");
  }
  EXPECT_FALSE(fs::exists(root / "Projects" / "Missing"));
  {
    std::ofstream(root / "Plain") << "old";
  }
  ::chmod((root / "Plain").c_str(), 0640);
  // The existing note has no ".md", and the append must go to that exact file. Its mode 0640
  // differs from what a new file gets under a common umask (0644 for 022), so a replacement that
  // lost the mode would show.
  testing::runAsync(writer.appendToNote("new", "Plain", vault, false));
  EXPECT_EQ(writtenNoteText(root / "Plain").rfind("old\n---\n", 0), 0U);
  struct stat st {};
  ::stat((root / "Plain").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640U);  // the note keeps its mode

  ObsidianVault noPath;
  noPath.id = platform::UUID::random();
  for (auto op : {0, 1, 2}) {
    try {
      if (op == 0) testing::runAsync(writer.appendToDailyNote("x", noPath));
      if (op == 1) testing::runAsync(writer.appendToNote("x", "n.md", noPath, true));
      if (op == 2) testing::runAsync(writer.createNote("x", "t", noPath));
      FAIL();
    } catch (const ObsidianNoteWriterError& e) {
      EXPECT_EQ(e.errorDescription(), "Vault not found: " + noPath.id.uuidString());
    }
  }
}

// Only the file name is cleaned; the heading keeps the title as given. Seven forbidden characters
// become seven dashes, 250 letters are cut to 200 before the extension is added, and an empty
// folder setting puts the note in the vault root.
TEST_F(ObsidianNoteWriterTest, CreatedNotesFileNames) {
  auto writer = makeWriter();
  struct Case {
    std::string title;
    std::string folder;
    std::string path;
  } cases[] = {
      {"a/b:c", "Inbox", "Inbox/a-b-c.md"},
      {"   ", "Inbox", "Inbox/Untitled.md"},
      {std::string(250, 'x'), "", std::string(200, 'x') + ".md"},
      {"*?\"<>|\\", "", "-------.md"},
  };
  for (const auto& c : cases) {
    vault.newNotesFolder = c.folder;
    EXPECT_EQ(testing::runAsync(writer.createNote("body", c.title, vault)), c.path);
    EXPECT_EQ(writtenNoteText(root / c.path), "# " + c.title + "\n\nbody\n\n---\n*Created via Orvale at " + noonText() + "*");
  }
  vault.newNotesFolder = "Inbox";
  testing::runAsync(writer.createNote("second", "a/b:c", vault));
  // A title that maps to an existing file replaces that note: "second" starts at offset 9, right
  // after the heading and its two line breaks, where "body" stood.
  EXPECT_EQ(writtenNoteText(root / "Inbox/a-b-c.md").find("second"), std::string("# a/b:c\n\n").size());
  // Unlike an append, a creation counts the whole note: 9 characters of heading, 6 of content, 6
  // for the breaks and rule and 32 for the stamp make 53.
  EXPECT_TRUE(logged("Created note: Inbox/a-b-c.md (53 characters)"));
  struct stat st {};
  ::stat((root / "Inbox/a-b-c.md").c_str(), &st);
  // The umask can be read only by setting it, so it is cleared and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666U & ~mask);
}

TEST_F(ObsidianNoteWriterTest, NothingIsWrittenOutsideTheVault) {
  auto writer = makeWriter();
  fs::create_directories(home.path() / "outside");
  fs::create_directory_symlink(home.path() / "outside", root / "link");
  // The target does not exist, so a write that followed this link would create it and fail the
  // check that "outside" is empty.
  fs::create_symlink(home.path() / "outside" / "target.md", root / "note-link.md");
  const std::string names[] = {"../escape.md", "/tmp/absolute.md", "link/inside-link.md", "a/../../escape.md",
                               "note-link.md", ".."};
  for (const auto& name : names) {
    EXPECT_THROW(testing::runAsync(writer.appendToNote("x", name, vault, true)), ObsidianNoteWriterError) << name;
  }
  // The folder and the daily template come from the vault's settings and are held to the same rule
  // as a caller's note name.
  vault.newNotesFolder = "../Elsewhere";
  EXPECT_THROW(testing::runAsync(writer.createNote("x", "t", vault)), ObsidianNoteWriterError);
  vault.newNotesFolder = "Inbox";
  vault.dailyNotePath = "../{date}.md";
  EXPECT_THROW(testing::runAsync(writer.appendToDailyNote("x", vault)), ObsidianNoteWriterError);
  EXPECT_TRUE(fs::is_empty(home.path() / "outside"));
  EXPECT_FALSE(fs::exists(home.path() / "escape.md"));
  EXPECT_FALSE(fs::exists(home.path() / "Elsewhere"));
  EXPECT_FALSE(fs::exists(home.path() / "2026-12-14.md"));
}

// With a notes folder set, a vault's recorded folder must be one folder directly inside it: a
// folder an older download recorded from a title ("../x", "/abs", the notes folder itself) takes
// no note, and a missing one in the notes folder is made for the first note.
TEST_F(ObsidianNoteWriterTest, AVaultsFolderLiesDirectlyInsideTheNotesFolder) {
  const fs::path notes = home.path() / "notes";
  fs::create_directories(notes);
  testing::ScopedEnvironment env({{"ORVALE_NOTES_FOLDER", notes.string()}});
  auto writer = makeWriter();
  struct Case {
    std::string localPath;
    bool writes;
  } cases[] = {
      {(notes / "Fresh").string(), true},
      {(notes / "Fresh" / "").string(), true},
      {(notes / ".." / "x").string(), false},
      {(home.path() / "abs").string(), false},
      {notes.string(), false},
      {(notes / "..").string(), false},
      {(notes / "a" / "b").string(), false},
  };
  // The trailing separator in the second case still names notes/Fresh, while notes/a/b lies one
  // level too deep and notes/.. is the home folder itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localPath);
    vault.localPath = c.localPath;
    if (c.writes) {
      testing::runAsync(writer.appendToDailyNote("first", vault));
      EXPECT_EQ(testing::runAsync(writer.createNote("body", "Idea", vault)), "Inbox/Idea.md");
      EXPECT_TRUE(fs::is_regular_file(notes / "Fresh" / "Daily Notes" / "2026-12-14.md"));
      EXPECT_TRUE(fs::is_regular_file(notes / "Fresh" / "Inbox" / "Idea.md"));
      // Removed so that the next case also starts with a missing folder and the notes folder ends
      // up empty.
      fs::remove_all(notes / "Fresh");
    } else {
      try {
        testing::runAsync(writer.appendToDailyNote("first", vault));
        // Records the failure without leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "the note was written";
      } catch (const ObsidianNoteWriterError& e) {
        EXPECT_EQ(e.kind(), ObsidianNoteWriterError::Kind::fileWriteFailed);
      }
      EXPECT_THROW(testing::runAsync(writer.createNote("body", "Idea", vault)), ObsidianNoteWriterError);
    }
  }
  EXPECT_TRUE(fs::is_empty(notes));
  EXPECT_FALSE(fs::exists(home.path() / "x"));
  EXPECT_FALSE(fs::exists(home.path() / "abs"));
  EXPECT_FALSE(fs::exists(home.path() / "Daily Notes"));
}

// The lock has to be common to separate writer objects. With one lock per writer, two appends
// could read the same old text and the later replacement would drop the other's block. Two threads
// of 50 appends must leave 100 stamps, and one heading although both may try to create the note.
TEST_F(ObsidianNoteWriterTest, TwoWritersAppendingToOneNoteLoseNothing) {
  auto a = makeWriter();
  auto b = makeWriter();
  auto run = [&](ObsidianNoteWriter& w, const char* who) {
    for (int i = 0; i < 50; ++i) testing::runAsync(w.appendToNote(who + std::to_string(i), "Shared.md", vault, true));
  };
  std::thread left(run, std::ref(a), "left"), right(run, std::ref(b), "right");
  left.join();
  right.join();
  const auto text = writtenNoteText(root / "Shared.md");
  EXPECT_EQ(noteBlockCount(text, "*Added via Orvale at "), 100U);
  EXPECT_EQ(noteBlockCount(text, "# Shared\n"), 1U);
}

}  // namespace
}  // namespace orvale
