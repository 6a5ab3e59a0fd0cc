// The executable: `orvale-share` started on a temporary home as a file manager starts it, with
// a stand-in of the app's socket answering.
#include "platform/audio/AudioCodec.h"
#include "platform/Bundle.h"
#include "platform/text/Dates.h"
#include "platform/UUID.h"
#include "platform/store/UserDefaults.h"
#include "share/ShareLiterals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeAppSocket.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
namespace literals = orvale::share::literals;
using orvale::testing::ChildProcess;
using orvale::testing::FakeAppSocket;
using orvale::testing::TempHome;

namespace {

// Reads the whole file unchanged. A file that cannot be opened gives an empty string rather than
// an error.
std::string shareFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The length comes from the view, so NUL bytes inside the data are
// written too.
void shareWriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string shareRepeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A home, its container, and one run of `orvale-share` at a time.
struct ShareProcessFixture {
  // Must stay the first member: the initialisers of the paths below read it, and members are
  // initialised in the order of their declaration.
  TempHome home = TempHome::forSockets();
  fs::path container = home.paths().appGroupContainer(literals::appGroupIdentifier);
  fs::path shared = container / std::string(literals::sharedContentDirectory);
  fs::path files = home.path() / "files";

  // `files` holds the sources, apart from the shared folder, so sharedFiles() counts what a share
  // stored. `bin` stays empty and is the child's whole PATH, so a lookup there finds no program to
  // open a URL with.
  ShareProcessFixture() {
    fs::create_directories(files);
    fs::create_directories(home.path() / "bin");
  }

  struct Run {
    // Stays -1 when wait() yields no exit status, which matches neither the expected 0 nor 1.
    int status = -1;
    std::string err;       // standard error
    std::string received;  // the line the app's socket got
  };
  Run run(const std::vector<std::string>& args, const std::string& answer = "OK") {
    FakeAppSocket app(container / "orvale.sock", answer);
    ChildProcess share(orvale::platform::Bundle::programFolder() / "orvale-share", args,
                       {{"ORVALE_HOME", home.path().string()}, {"PATH", (home.path() / "bin").string()}});
    Run r;
    r.status = share.wait().value_or(-1);
    r.err = share.err;
    app.stop();
    r.received = app.received;
    return r;
  }
  // Opens the suite anew for each call, since another process, the share, changes it between the
  // checks.
  orvale::platform::UserDefaults defaults() const {
    return orvale::platform::UserDefaults::suite(home.paths(), literals::appGroupIdentifier);
  }
  // A shared folder that does not exist gives an empty list: the error code ends the loop before
  // its first step.
  std::vector<fs::path> sharedFiles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(shared, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  }
  std::vector<std::string> presentKeys() const {
    std::vector<std::string> out;
    auto d = defaults();
    for (auto k : literals::handOffKeys)
      if (d.contains(std::string(k))) out.emplace_back(k);
    return out;
  }
};

// Minimal files that libmagic types by their first bytes.
const std::string kPNGBytes = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
                              std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
const std::string kPDFBytes =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> "
    "endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
// An ID3v2 tag before one MPEG-1 layer III frame header.
const std::string kMP3Bytes = std::string("ID3\x03\0\0\0\0\0\0", 10) + std::string("\xff\xfb\x90\x64", 4) + std::string(413, '\0');
// The explicit lengths 30 and 22 keep the NUL bytes. Built from the bare literal, the string would
// end at the first NUL.
const std::string kZipBytes = std::string("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 30) +
                              std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

}  // namespace

// One row per kind of attachment: what the app's socket receives, the keys, the stored file's
// name and bytes, the exit status and what standard error says.
TEST(ShareProcess, HandsEachKindOfAttachmentOverOrSaysWhyNot) {
  // The sources are made once and reused by the rows. Nothing in the loop changes them, so stored
  // bytes can be compared with the source afterwards.
  ShareProcessFixture f;
  const fs::path wav = orvale::testing::speakToWAV("share this note", f.files);
  const fs::path m4a = f.files / "memo.m4a";
  orvale::platform::encodeM4A(wav, m4a, {});
  const fs::path upper = f.files / "Memo.WAV";
  fs::copy_file(wav, upper);
  const fs::path bare = f.files / "recording";
  fs::copy_file(wav, bare);
  shareWriteBytes(f.files / "song.mp3", kMP3Bytes);
  shareWriteBytes(f.files / "paper.pdf", kPDFBytes);
  shareWriteBytes(f.files / "shot.png", kPNGBytes);
  // Content and name disagree on purpose: the bytes decide the kind, image, while the stored file
  // keeps the name's extension, mp3.
  shareWriteBytes(f.files / "picture.mp3", kPNGBytes);
  shareWriteBytes(f.files / "bundle.zip", kZipBytes);
  const fs::path sparse = f.files / "huge.wav";
  fs::copy_file(wav, sparse);
  fs::resize_file(sparse, 2ull * 1024 * 1024 * 1024);  // a WAV's start, then 2 GiB of holes
  fs::create_symlink(f.files / "gone.wav", f.files / "dangling.wav");
  const fs::path longText = f.files / "long.txt";
  shareWriteBytes(longText, std::string(literals::maxTextBytes + 1, 'a'));  // one byte over the limit
  const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one character of two code points
  // At 8 bytes and two code points per character, the first text has 10,000 characters, 20,000
  // code points and 80,000 bytes. A limit counted in bytes or code points would send both texts to
  // a file; counting whole characters keeps the first inline and moves just the second to a file.
  const std::string inlineText = shareRepeat(emoji, 10'000), fileText = shareRepeat(emoji, 10'001);

  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string failure;  // empty: handed over
    std::string kind;
    std::string extension;       // of the stored file; empty when none
    fs::path source;             // whose bytes the stored file holds
    std::string originalName;
    // An empty optional in the first two asserts that the key is absent, not that it is an empty
    // string. `textFile` gives the expected bytes of a stored text, which has no source file to
    // compare with.
    std::optional<std::string> sourceURL, textContent, textFile;
  };
  // Unsupported and failing attachments differ: a zip is skipped, so a PDF after it is still
  // handed over, while a file that cannot be loaded ends the run. Text of spaces is accepted and
  // empty text is not. The host in a file: URL matches localhost in any letter case.
  const std::vector<Row> rows{
      {"WAV", {wav.string()}, "", "audio", "wav", wav, wav.filename().string(), {}, {}, {}},
      {"M4A by file: URL", {"file://" + m4a.string()}, "", "audio", "m4a", m4a, "memo.m4a", {}, {}, {}},
      {"M4A by file: URL of localhost", {"file://LocalHost" + m4a.string()}, "", "audio", "m4a", m4a, "memo.m4a", {}, {}, {}},
      // The NUL would end the path at the PNG's name; another machine's file is not this one.
      {"file: URL with an encoded NUL", {"file://" + (f.files / "shot.png").string() + "%00.m4a"},
       "Failed to load file: the path holds a NUL character", "", "", {}, "", {}, {}, {}},
      {"file: URL of another machine", {"file://files.example.com" + m4a.string()},
       "Failed to load file: the file: URL names another machine (files.example.com)", "", "", {}, "", {}, {}, {}},
      {"MP3", {(f.files / "song.mp3").string()}, "", "audio", "mp3", f.files / "song.mp3", "song.mp3", {}, {}, {}},
      {"PDF", {(f.files / "paper.pdf").string()}, "", "pdf", "pdf", f.files / "paper.pdf", "paper.pdf", {}, {}, {}},
      {"PNG", {(f.files / "shot.png").string()}, "", "image", "png", f.files / "shot.png", "shot.png", {}, {}, {}},
      {"https address", {"https://example.com/a?b=1"}, "", "url", "", {}, "", "https://example.com/a?b=1", {}, {}},
      {"--url not a url", {"--url", "not a url"}, "", "url", "", {}, "", "not a url", {}, {}},
      {"10,000 characters", {"--text", inlineText}, "", "text", "", {}, "", {}, inlineText, {}},
      {"10,001 characters", {"--text", fileText}, "", "text", "txt", {}, "", {}, {}, fileText},
      {"spaces only", {"--text", "   "}, "", "text", "", {}, "", {}, "   ", {}},
      {"empty text", {"--text", ""}, "No text content found", "", "", {}, "", {}, {}, {}},
      {"upper-case extension", {upper.string()}, "", "audio", "WAV", upper, "Memo.WAV", {}, {}, {}},
      {"no extension", {bare.string()}, "", "audio", "m4a", bare, "recording", {}, {}, {}},
      {"PNG named .mp3", {(f.files / "picture.mp3").string()}, "", "image", "mp3", f.files / "picture.mp3", "picture.mp3", {}, {}, {}},
      {"zip", {(f.files / "bundle.zip").string()}, "No supported content found in shared items", "", "", {}, "", {}, {}, {}},
      {"zip, then PDF", {(f.files / "bundle.zip").string(), (f.files / "paper.pdf").string()}, "", "pdf", "pdf",
       f.files / "paper.pdf", "paper.pdf", {}, {}, {}},
      {"2 GiB sparse WAV", {sparse.string()}, "Failed to copy file: the file is larger than 512 MiB", "", "", {}, "", {}, {}, {}},
      {"text file one byte over 16 MiB", {longText.string()}, "Failed to save text: the text is larger than 16 MiB", "", "", {}, "", {}, {}, {}},
      {"dangling link", {(f.files / "dangling.wav").string()}, "Failed to load file: No such file or directory", "", "", {}, "", {}, {}, {}},
      {"no arguments", {}, "No items shared", "", "", {}, "", {}, {}, {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Files of the previous row would break the checks for exactly one stored file or none.
    fs::remove_all(f.shared);
    {
      auto d = f.defaults();
      for (auto k : literals::handOffKeys) d.removeObject(std::string(k));
    }
    const double before = orvale::platform::secondsSince1970(std::chrono::system_clock::now());
    const auto r = f.run(row.args);
    const double after = orvale::platform::secondsSince1970(std::chrono::system_clock::now());
    // A failed hand-over returns from main before the socket is contacted, hence the empty
    // received line. Comparing all of standard error also catches extra output.
    if (!row.failure.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "orvale-share: " + row.failure + "\n");
      EXPECT_EQ(r.received, "") << "the app is not opened";
      EXPECT_TRUE(f.presentKeys().empty());
      EXPECT_TRUE(f.sharedFiles().empty());
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string prefix = "orvale://share?type=" + row.kind + "&file=";
    ASSERT_TRUE(r.received.starts_with(prefix)) << r.received;
    // 36 is the length of a UUID in text form, hyphens included. The next check rebuilds the whole
    // line, so anything between the id and the newline fails.
    const std::string id = r.received.substr(prefix.size(), 36);
    EXPECT_EQ(r.received, prefix + id + "\n");
    ASSERT_TRUE(orvale::platform::UUID::parse(id));
    EXPECT_EQ(orvale::platform::UUID::parse(id)->uuidString(), id) << "upper case";

    auto d = f.defaults();
    // The keys can still be read here because the share exits on the app's OK answer without
    // checking that they were removed.
    EXPECT_EQ(d.stringForKey(std::string(literals::pendingShareKey)), id);
    EXPECT_EQ(d.stringForKey(std::string(literals::contentTypeKey)), row.kind);
    const double stamp = d.doubleForKey(std::string(literals::timestampKey));
    // The second of slack on both sides allows for rounding of the stamp and small steps of the
    // system clock.
    EXPECT_GE(stamp, before - 1);
    EXPECT_LE(stamp, after + 1);
    EXPECT_EQ(d.stringForKey(std::string(literals::originalFilenameKey)),
              row.originalName.empty() ? std::nullopt : std::optional<std::string>(row.originalName));
    EXPECT_EQ(d.stringForKey(std::string(literals::sourceURLKey)), row.sourceURL);
    EXPECT_EQ(d.stringForKey(std::string(literals::textContentKey)), row.textContent);

    const auto stored = f.sharedFiles();
    // Addresses and text of up to 10,000 characters travel in the keys alone, so no file may
    // appear for them.
    if (row.extension.empty()) {
      EXPECT_TRUE(stored.empty());
      continue;
    }
    // Stops the test here on a wrong count, since the lines below index the first entry.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].filename(), id + "." + row.extension);
    EXPECT_EQ(shareFileBytes(stored[0]), row.textFile ? *row.textFile : shareFileBytes(row.source));
    struct stat st {};
    ASSERT_EQ(::stat(stored[0].c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// The keys are one slot: a second share waits while the first item's young keys are there (the
// app has not taken it yet) and writes once the app took them; keys older than the patience are
// an abandoned hand-off, replaced at once. An app that refuses the URL is a failure that
// withdraws the hand-off, keys and file.
TEST(ShareProcess, ASecondShareWaitsUntilTheAppTookTheFirstAndARefusingAppIsAFailure) {
  ShareProcessFixture f;
  // Leaves an item in the slot with a fresh timestamp, which is what the second share has to wait
  // for.
  ASSERT_EQ(f.run({"--text", "first"}).status, 0);  // the stand-in answers, and takes nothing
  const fs::path wav = orvale::testing::speakToWAV("second", f.files);
  {
    // The socket and the child are started by hand because run() returns only after the child has
    // ended, and the slot must be freed while the child is waiting.
    FakeAppSocket app(f.container / "orvale.sock", "OK");
    ChildProcess share(orvale::platform::Bundle::programFolder() / "orvale-share", {wav.string()},
                       {{"ORVALE_HOME", f.home.path().string()}, {"PATH", (f.home.path() / "bin").string()}});
    // An empty result means the child is still running. The 1.5 seconds cover many of the slot's
    // 50 ms polls yet stay far below its 30 second patience.
    EXPECT_FALSE(share.wait(std::chrono::milliseconds(1500))) << "the second share waits for the slot";
    EXPECT_EQ(f.defaults().stringForKey(std::string(literals::textContentKey)), "first");
    // The app takes the first: its pending key goes last, as the app removes it.
    for (auto k : literals::handOffKeys)
      if (k != literals::pendingShareKey) f.defaults().removeObject(std::string(k));
    // A missing pending key alone marks the slot as free. Removed earlier, it would let the
    // waiting share write its keys while this loop was still deleting, and the new item would lose
    // some of them.
    f.defaults().removeObject(std::string(literals::pendingShareKey));
    ASSERT_EQ(share.wait(), 0) << share.err;
    app.stop();
    EXPECT_NE(app.received.find("type=audio"), std::string::npos) << app.received;
  }
  // The audio item has no text, so the first item's text key must not survive beside the new keys.
  EXPECT_FALSE(f.defaults().contains(std::string(literals::textContentKey)));
  EXPECT_EQ(f.defaults().stringForKey(std::string(literals::contentTypeKey)), "audio");
  // The first item was short text held in the keys, so the one file is the WAV.
  EXPECT_EQ(f.sharedFiles().size(), 1u);

  // Keys stamped an hour ago: an abandoned hand-off, replaced without waiting.
  f.defaults().set(orvale::platform::secondsSince1970(std::chrono::system_clock::now()) - 3600,
                   std::string(literals::timestampKey));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(f.run({"--text", "third"}).status, 0);
  // The audio item's keys are now 3,600 seconds old against a patience of 30. Finishing within 10
  // seconds shows that the share did not sit out the patience.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(f.defaults().stringForKey(std::string(literals::textContentKey)), "third");

  for (auto k : literals::handOffKeys) f.defaults().removeObject(std::string(k));  // taken
  // The WAV stored above would otherwise fail the checks below that a refused share leaves no
  // file.
  for (const auto& file : f.sharedFiles()) fs::remove(file);
  const fs::path png = f.files / "refused.png";
  shareWriteBytes(png, kPNGBytes);
  // An address fills just the keys and a PNG also stores a file, so the two cases cover both parts
  // of a withdrawal.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--url", "https://example.com"},
                                               std::vector<std::string>{png.string()}}) {
    SCOPED_TRACE(args.back());
    // Main compares the answer with the OK answer, so any other text, such as this one, counts as
    // a refusal.
    const auto refused = f.run(args, "error: not now");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "orvale-share: Failed to open Orvale\n");
    EXPECT_TRUE(f.presentKeys().empty());
    EXPECT_TRUE(f.sharedFiles().empty());
  }
}

// A `shared_content` that is a link to another folder is never written through.
TEST(ShareProcess, ALinkedSharedFolderFailsAndWritesNothingOutsideIt) {
  ShareProcessFixture f;
  const fs::path outside = f.home.path() / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, f.shared);
  const fs::path wav = orvale::testing::speakToWAV("linked", f.files);
  // Both cases need a file in the shared folder. "long " repeated 2,001 times is 10,005
  // characters, just over the 10,000 that fit in the keys; a shorter text would succeed without
  // touching the folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{wav.string()}, std::vector<std::string>{"--text", shareRepeat("long ", 2'001)}}) {
    const auto r = f.run(args);
    EXPECT_EQ(r.status, 1);
    // The WAV is passed as a single argument and the text as two, so the count tells which message
    // to expect.
    EXPECT_TRUE(r.err.starts_with(args.size() == 1 ? "orvale-share: Failed to copy file: " : "orvale-share: Failed to save text: "))
        << r.err;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(outside));
    // A hand-off that fails to store its file must leave no keys either, or the app would be
    // pointed at an item that is not there.
    EXPECT_TRUE(f.presentKeys().empty());
    EXPECT_EQ(r.received, "");
  }
}
