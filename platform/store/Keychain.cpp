/*
 * Stores secrets as rows of an SQLite table, each value sealed with XChaCha20-Poly1305 under one
 * key kept in a file of its own. Every public operation takes the mutex and then calls ready(),
 * which loads or creates the key and opens the database on first use. add() seals and inserts,
 * copyMatching() opens the first match, and update() and deleteMatching() find and change their
 * rows inside one write transaction. Impl owns the connection, the prepared statements and the
 * key, all shared under that mutex. Between processes, SQLite's locks order the writes and a hard
 * link decides whose new key counts.
 */
#include "platform/store/Keychain.h"

#include "platform/store/Containers.h"
#include "platform/Mutex.h"
#include "platform/store/PrivateFile.h"

#include <sodium.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/store/SQLiteReset.h"

namespace orvale::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeyBytes == 32);

// A sealed value is the format byte, the nonce and the ciphertext with its tag.
constexpr std::uint8_t kSealFormat = 1;
// Part of what each value is authenticated against, so changing this text makes the values already
// stored impossible to open.
constexpr std::string_view kAssociatedDataLabel = "orvale keychain item v1";

constexpr int kBusyTimeoutMilliseconds = 5000;

// A statement prepared once; reset and cleared after every use by `Use`.
class Statement {
public:
  Statement() = default;
  // A copy would finalize the same sqlite3_stmt twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  // Overwrites stmt_ without freeing it, so the statement must be empty or finalized.
  // openDatabase() keeps to this: it prepares only while there is no connection, and close()
  // finalizes all of them.
  bool prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
  }
  void finalize() {
    sqlite3_finalize(stmt_);
    // Makes the later destructor harmless: sqlite3_finalize() does nothing on null.
    stmt_ = nullptr;
  }
  sqlite3_stmt* get() const { return stmt_; }

private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Made afresh for each run of a statement, for example once per row in the loops of update() and
// deleteMatching(), so that bindings and position do not carry over to the next run.
class Use : public SQLiteReset {
public:
  explicit Use(const Statement& s) : SQLiteReset(s.get()) {}
};

// An absent value binds as NULL, which the select statement reads as "do not filter on this
// column".
void bindText(sqlite3_stmt* s, int index, const std::optional<std::string>& text) {
  if (text)
    sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(s, index);
}

void bindBlob(sqlite3_stmt* s, int index, const Bytes& blob) {
  // A zero-length blob still binds as a blob, never as NULL.
  static const std::uint8_t empty = 0;
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The callers depend on it: they pass the
  // temporary result of seal(), which is gone before the statement is stepped.
  sqlite3_bind_blob(s, index, blob.empty() ? &empty : blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int column) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  // The length is asked for after the text, since sqlite3_column_text() may convert the value, and
  // it keeps text with embedded zero bytes whole.
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

Bytes columnBlob(sqlite3_stmt* s, int column) {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, column));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; both become empty
  // Bytes.
  return p ? Bytes(p, p + sqlite3_column_bytes(s, column)) : Bytes();
}

// One stored item as the queries see it.
struct Row {
  std::int64_t rowid = 0;
  std::string service, accessGroup, account;
  bool synchronizable = false;
  Bytes sealed;
};

void appendField(Bytes& out, std::string_view field) {
  std::uint64_t n = field.size();
  // The length goes first, as eight bytes with the lowest first, so that fields cannot run into
  // each other: "ab" then "c" gives 2,a,b,1,c and "a" then "bc" gives 1,a,2,b,c (zero bytes left
  // out), where plain joining would give "abc" for both.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), field.begin(), field.end());
}

// What a sealed value is bound to: the item it belongs to.
Bytes associatedData(const std::string& service, const std::string& accessGroup, const std::string& account,
                     bool synchronizable) {
  // The order and form of these fields are part of the stored format: seal() and open() must build
  // the same bytes, or decryption fails for existing items.
  Bytes ad;
  appendField(ad, kAssociatedDataLabel);
  appendField(ad, service);
  appendField(ad, accessGroup);
  appendField(ad, account);
  ad.push_back(synchronizable ? 1 : 0);
  return ad;
}

// Reads until the buffer is full or the file ends. A short file is still a success, so the caller
// has to compare `got` with the size it expects.
bool readAll(int fd, std::uint8_t* into, std::size_t capacity, std::size_t& got) {
  got = 0;
  while (got < capacity) {
    ssize_t n = ::read(fd, into + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

struct Keychain::Impl {
  fs::path databaseFile;
  fs::path keyFile;
  std::vector<std::string> accessGroups;

  platform::Mutex mutex;
  sqlite3* db ORVALE_GUARDED_BY(mutex) = nullptr;
  std::array<unsigned char, kKeyBytes> key ORVALE_GUARDED_BY(mutex){};
  bool keyLoaded ORVALE_GUARDED_BY(mutex) = false;
  // Prepared together in openDatabase() and finalized together in close(); a new statement has to
  // be added in both places.
  Statement insert, select, updateValue, deleteRow, begin, commit, rollback;

  Impl(fs::path d, fs::path k, std::vector<std::string> g)
      : databaseFile(std::move(d)), keyFile(std::move(k)), accessGroups(std::move(g)) {}

  ~Impl() {
    close();
    // Wipes the key from memory; a plain fill just before the object dies could be optimised away.
    sodium_memzero(key.data(), key.size());
  }

  void close() ORVALE_REQUIRES(mutex) {
    // Statements go before the connection: sqlite3_close_v2() would otherwise keep the connection
    // alive until the last of them is finalized.
    for (Statement* s : {&insert, &select, &updateValue, &deleteRow, &begin, &commit, &rollback}) s->finalize();
    sqlite3_close_v2(db);
    db = nullptr;
  }

  // The sealing key: read from its file, or made and published there first. The new key is
  // written in full to a private temporary file and then linked to the final name, which fails
  // when another process got there first; either way the key read back from the final name is
  // the one every process uses. An existing file of the wrong size is never replaced: the
  // items sealed under it would be lost.
  OSStatus loadKey() ORVALE_REQUIRES(mutex) {
    // The file is read once per Keychain; after that the copy in memory is used.
    if (keyLoaded) return errSecSuccess;
    // Two rounds are enough for a first start: the first finds no file and publishes a key, the
    // second reads back whichever key won the final name.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // O_NONBLOCK: a FIFO in the key file's place must not hang the process.
      int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) {
        if (!isUsableKeyFile(fd)) {
          ::close(fd);
          return errSecIO;
        }
        // One byte more than a key, so that a file that is too long shows up: with 33 bytes or
        // more `got` becomes 33, not 32, and the file is refused.
        std::array<std::uint8_t, kKeyBytes + 1> buffer{};
        std::size_t got = 0;
        bool ok = readAll(fd, buffer.data(), buffer.size(), got);
        ::close(fd);
        if (ok && got == kKeyBytes) std::copy_n(buffer.begin(), kKeyBytes, key.begin());
        sodium_memzero(buffer.data(), buffer.size());
        if (!ok || got != kKeyBytes) return errSecIO;
        keyLoaded = true;
        return errSecSuccess;
      }
      // Only a missing file leads to a new key. With O_NOFOLLOW a symbolic link gives ELOOP and
      // ends here.
      if (errno != ENOENT) return errSecIO;
      if (OSStatus s = publishNewKey(); s != errSecSuccess) return s;
    }
    return errSecIO;
  }

  // The key file must be a regular file of this user that only this user can read. One that
  // others may read or write (0644 after a careless copy or restore) is repaired to 0600 with
  // a warning rather than refused: refusing would lock the user out of every item sealed
  // under it, and the mode is what protects the key from now on. Anything else is refused.
  bool isUsableKeyFile(int fd) const {
    struct stat info {};
    // Checks the open descriptor rather than the path, so the file examined is the very one
    // loadKey() reads next.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // 077 covers the group's and others' bits: 0600 gives 0 and passes, 0644 gives 044 and goes on
    // to the repair.
    if ((info.st_mode & 077) == 0) return true;
    if (::fchmod(fd, 0600) != 0) return false;
    std::clog << "Keychain: the key file was open to other users; its mode is now 0600." << std::endl;
    return true;
  }

  // Makes a random key and offers it under the final name. Success means that a key file is now
  // there, not that it holds this key, which is why nothing is copied into `key` and loadKey()
  // reads the file again.
  OSStatus publishNewKey() {
    fs::path folder = keyFile.parent_path();
    fs::path temporary;
    try {
      ensurePrivateDirectory(folder);
      temporary = createUniqueFile(folder, "." + keyFile.filename().string() + "-", ".tmp");
    } catch (const std::exception&) {
      return errSecIO;
    }
    std::array<std::uint8_t, kKeyBytes> fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // Synced before it is linked, so that the final name does not come to stand for a key that is
    // only partly on disk.
    bool written = fd >= 0 && writeAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
    sodium_memzero(fresh.data(), fresh.size());
    if (fd >= 0) ::close(fd);
    int linked = written ? ::link(temporary.c_str(), keyFile.c_str()) : -1;
    // Kept because the unlink() that follows may change errno.
    int linkErrno = errno;
    ::unlink(temporary.c_str());
    if (!written) return errSecIO;
    // EEXIST means that another process published its key first; that key is then used and this
    // one is dropped.
    if (linked != 0 && linkErrno != EEXIST) return errSecIO;
    // Syncing the folder makes the new name itself last through a crash, before items are sealed
    // under the key. This is best effort: its failure does not fail the call.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return errSecSuccess;
  }

  // Another connection holds a lock: retry every millisecond until the time-out. SQLite's own
  // busy time-out backs off to 100 ms sleeps, which makes processes that open the store
  // together wait far longer than the locks are held.
  std::chrono::steady_clock::time_point busySince;
  // SQLite calls this with the number of earlier calls for the same lock. Returning 1 tries the
  // lock again; returning 0 gives up, and the waiting call fails with SQLITE_BUSY.
  static int onBusy(void* self, int attempt) {
    auto* impl = static_cast<Impl*>(self);
    auto now = std::chrono::steady_clock::now();
    // Attempt 0 begins a new wait, so the time limit counts from there and not from an earlier
    // wait.
    if (attempt == 0) impl->busySince = now;
    if (now - impl->busySince >= std::chrono::milliseconds(kBusyTimeoutMilliseconds)) return 0;
    // The first ten sleeps take 100 microseconds each, about 1 ms together, to catch short locks;
    // after them it sleeps 1 ms at a time.
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 100 : 1000));
    return 1;
  }

  OSStatus openDatabase() ORVALE_REQUIRES(mutex) {
    // A non-null db also means that the statements are prepared, because each failure below goes
    // through close(), which sets it back to null.
    if (db != nullptr) return errSecSuccess;
    try {
      ensurePrivateDirectory(databaseFile.parent_path());
    } catch (const std::exception&) {
      return errSecIO;
    }
    if (createPrivateFileIfMissing(databaseFile) != 0) return errSecIO;

    if (sqlite3_open_v2(databaseFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      // SQLite usually hands out a connection even when opening fails, and it has to be closed all
      // the same.
      close();
      return errSecIO;
    }
    // SQLite keeps this pointer for as long as the connection lives. It stays valid when a
    // Keychain is moved, since only the unique_ptr to Impl changes hands.
    sqlite3_busy_handler(db, &Impl::onBusy, this);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS items ("
        " service TEXT NOT NULL, access_group TEXT NOT NULL, account TEXT NOT NULL,"
        " synchronizable INTEGER NOT NULL, accessible TEXT NOT NULL, value BLOB NOT NULL,"
        " PRIMARY KEY (service, access_group, account, synchronizable));";
    // Processes opening a new file at once can meet SQLITE_BUSY while one of them switches it
    // to WAL, without the busy handler being asked: retry within the same time limit.
    int rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    // The low byte is the primary result code: SQLITE_BUSY_RECOVERY, 261, masks to 5, which is
    // SQLITE_BUSY. Running the whole script again is harmless, as the table is created only if
    // missing and WAL mode may be set twice.
    for (auto start = std::chrono::steady_clock::now();
         (rc & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kBusyTimeoutMilliseconds);
         rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The schema must have succeeded first, since preparing these statements needs the table. In
    // the select, a NULL parameter switches its condition off, while synchronizable is always
    // compared, so one query never returns both kinds.
    bool ok = rc == SQLITE_OK &&
              insert.prepare(db,
                             "INSERT INTO items (service, access_group, account, synchronizable, accessible, value)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6)") &&
              select.prepare(db,
                             "SELECT rowid, service, access_group, account, synchronizable, value FROM items"
                             " WHERE (?1 IS NULL OR service = ?1) AND (?2 IS NULL OR account = ?2)"
                             " AND (?3 IS NULL OR access_group = ?3) AND (?4 IS NULL OR accessible = ?4)"
                             " AND synchronizable = ?5 ORDER BY rowid") &&
              updateValue.prepare(db, "UPDATE items SET value = ?1 WHERE rowid = ?2") &&
              deleteRow.prepare(db, "DELETE FROM items WHERE rowid = ?1") &&
              begin.prepare(db, "BEGIN IMMEDIATE") && commit.prepare(db, "COMMIT") &&
              rollback.prepare(db, "ROLLBACK");
    if (!ok) {
      close();
      return errSecIO;
    }
    return errSecSuccess;
  }

  OSStatus ready() ORVALE_REQUIRES(mutex) {
    // Checked before any file is touched. add() also relies on it when it takes the first access
    // group as its default.
    if (accessGroups.empty()) return errSecMissingEntitlement;
    // Must come before loadKey(), which may draw random bytes. A result of 1 means that the
    // library was already initialised, so only a negative one is a failure.
    if (sodium_init() < 0) return errSecInternalComponent;
    if (OSStatus s = loadKey(); s != errSecSuccess) return s;
    return openDatabase();
  }

  bool entitled(const std::string& group) const {
    return std::find(accessGroups.begin(), accessGroups.end(), group) != accessGroups.end();
  }

  // Gives the format byte, a 24-byte nonce, then the ciphertext with its 16-byte tag: a 5-byte
  // value becomes 1 + 24 + 5 + 16 = 46 bytes. The item's identity is authenticated but not stored
  // in the result.
  Bytes seal(const Row& item, const Bytes& plain) const ORVALE_REQUIRES(mutex) {
    Bytes ad = associatedData(item.service, item.accessGroup, item.account, item.synchronizable);
    Bytes out(1 + kNonceBytes + plain.size() + kTagBytes);
    out[0] = kSealFormat;
    // A new random nonce for every call, also when update() writes one value to several rows: a
    // nonce must not be used twice under the same key.
    randombytes_buf(out.data() + 1, kNonceBytes);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 1 + kNonceBytes, &sealedLength, plain.data(), plain.size(),
                                               ad.data(), ad.size(), nullptr, out.data() + 1, key.data());
    out.resize(1 + kNonceBytes + sealedLength);
    return out;
  }

  // Gives nothing when the format is unknown or the tag does not match, be it through another key,
  // altered bytes or a sealed value copied to a different item's row.
  std::optional<Bytes> open(const Row& item) const ORVALE_REQUIRES(mutex) {
    const Bytes& s = item.sealed;
    // The size check also keeps the subtraction below from wrapping around: the shortest valid
    // value, an empty secret, has 41 bytes.
    if (s.size() < 1 + kNonceBytes + kTagBytes || s[0] != kSealFormat) return std::nullopt;
    Bytes ad = associatedData(item.service, item.accessGroup, item.account, item.synchronizable);
    Bytes plain(s.size() - 1 - kNonceBytes - kTagBytes);
    unsigned long long plainLength = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &plainLength, nullptr, s.data() + 1 + kNonceBytes,
                                                   s.size() - 1 - kNonceBytes, ad.data(), ad.size(), s.data() + 1,
                                                   key.data()) != 0)
      return std::nullopt;
    plain.resize(plainLength);
    return plain;
  }

  // The items a query names that this process may see, oldest first.
  bool matching(const KeychainQuery& q, std::vector<Row>& rows) {
    rows.clear();
    Use use(select);
    bindText(*use, 1, q.service);
    bindText(*use, 2, q.account);
    bindText(*use, 3, q.accessGroup);
    bindText(*use, 4, q.accessible ? std::optional<std::string>(std::string(rawValue(*q.accessible))) : std::nullopt);
    sqlite3_bind_int(*use, 5, q.synchronizable ? 1 : 0);
    int rc;
    while ((rc = sqlite3_step(*use)) == SQLITE_ROW) {
      Row r;
      r.rowid = sqlite3_column_int64(*use, 0);
      r.service = columnText(*use, 1);
      r.accessGroup = columnText(*use, 2);
      r.account = columnText(*use, 3);
      r.synchronizable = sqlite3_column_int(*use, 4) != 0;
      r.sealed = columnBlob(*use, 5);
      // Rows of access groups this process does not hold are left out silently, so a query without
      // a group reports them as not found rather than as forbidden.
      if (entitled(r.accessGroup)) rows.push_back(std::move(r));
    }
    return rc == SQLITE_DONE;
  }

  bool step(const Statement& s) {
    Use use(s);
    return sqlite3_step(*use) == SQLITE_DONE;
  }

  // Tells the analysis that the mutex is held in the body of an inTransaction(), which it
  // cannot follow into a lambda handed over; inTransaction() itself requires the mutex.
  void heldByTransaction() const ORVALE_ASSERT_CAPABILITY(mutex) {}

  // Runs `body` in a write transaction; anything but success rolls it back.
  template <class Body>
  OSStatus inTransaction(Body body) ORVALE_REQUIRES(mutex) {
    // BEGIN IMMEDIATE takes the write lock at once, so no other process can change the rows
    // between matching() and the writes that follow. If it fails there is nothing to roll back.
    if (!step(begin)) return errSecIO;
    OSStatus status = body();
    if (status == errSecSuccess && step(commit)) return errSecSuccess;
    step(rollback);
    // Reached with a success status only when the commit failed, which becomes errSecIO; otherwise
    // the body's own error is kept.
    return status == errSecSuccess ? errSecIO : status;
  }
};

// Opens nothing yet: errors with the key or the database appear as the status of the first
// operation.
Keychain::Keychain(fs::path databaseFile, fs::path keyFile, std::vector<std::string> accessGroups)
    : impl_(std::make_unique<Impl>(std::move(databaseFile), std::move(keyFile), std::move(accessGroups))) {}

Keychain Keychain::inContainer(const ContainerPaths& paths, std::string_view appGroupIdentifier,
                               std::vector<std::string> accessGroups) {
  // Both path calls make or check their folder and may throw PrivateFolderError, unlike the
  // operations, which report failures as a status.
  return Keychain(paths.appGroupContainer(appGroupIdentifier) / "Keychain.sqlite", paths.keyFolder() / "keychain.key",
                  std::move(accessGroups));
}

Keychain::~Keychain() = default;
// Leaves the source without an Impl; it may then only be destroyed or assigned to.
Keychain::Keychain(Keychain&&) noexcept = default;
Keychain& Keychain::operator=(Keychain&&) noexcept = default;

const fs::path& Keychain::databaseFile() const { return impl_->databaseFile; }
const fs::path& Keychain::keyFile() const { return impl_->keyFile; }

OSStatus Keychain::add(const KeychainQuery& attributes, const Bytes& valueData) {
  platform::MutexLock lock(impl_->mutex);
  if (OSStatus s = impl_->ready(); s != errSecSuccess) return s;
  Row item;
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");
  item.accessGroup = attributes.accessGroup.value_or(impl_->accessGroups.front());
  item.synchronizable = attributes.synchronizable;
  // The row's group is checked after the default is filled in, and before anything is sealed or
  // written.
  if (!impl_->entitled(item.accessGroup)) return errSecMissingEntitlement;
  // Stored as plain text beside the sealed value, where matching() can filter on it.
  std::string accessible(rawValue(attributes.accessible.value_or(KeychainAccessibility::whenUnlocked)));

  Use use(impl_->insert);
  bindText(*use, 1, item.service);
  bindText(*use, 2, item.accessGroup);
  bindText(*use, 3, item.account);
  sqlite3_bind_int(*use, 4, item.synchronizable ? 1 : 0);
  bindText(*use, 5, accessible);
  bindBlob(*use, 6, impl_->seal(item, valueData));
  int rc = sqlite3_step(*use);
  if (rc == SQLITE_DONE) return errSecSuccess;
  // The primary key is service, access group, account and synchronizable, so an item that differs
  // only in accessibility is a duplicate, while one that differs in synchronizable is not. The
  // extended code tells this case from other constraint failures.
  if (sqlite3_extended_errcode(impl_->db) == SQLITE_CONSTRAINT_PRIMARYKEY) return errSecDuplicateItem;
  return errSecIO;
}

OSStatus Keychain::update(const KeychainQuery& query, const Bytes& valueData) {
  platform::MutexLock lock(impl_->mutex);
  if (OSStatus s = impl_->ready(); s != errSecSuccess) return s;
  // A group named outright but not held is an error of its own, unlike the silent filtering in
  // matching().
  if (query.accessGroup && !impl_->entitled(*query.accessGroup)) return errSecMissingEntitlement;
  return impl_->inTransaction([&]() -> OSStatus {
    impl_->heldByTransaction();
    std::vector<Row> rows;
    if (!impl_->matching(query, rows)) return errSecIO;
    if (rows.empty()) return errSecItemNotFound;
    for (const Row& row : rows) {
      Use use(impl_->updateValue);
      // Sealed with the identity of the stored row, not with the query, which may leave fields
      // open; open() later rebuilds the same associated data from that row.
      bindBlob(*use, 1, impl_->seal(row, valueData));
      sqlite3_bind_int64(*use, 2, row.rowid);
      // Returning an error here undoes the rows already changed, as inTransaction() rolls back.
      if (sqlite3_step(*use) != SQLITE_DONE) return errSecIO;
    }
    return errSecSuccess;
  });
}

Keychain::CopyResult Keychain::copyMatching(const KeychainQuery& query) {
  platform::MutexLock lock(impl_->mutex);
  if (OSStatus s = impl_->ready(); s != errSecSuccess) return {s, std::nullopt};
  if (query.accessGroup && !impl_->entitled(*query.accessGroup)) return {errSecMissingEntitlement, std::nullopt};
  std::vector<Row> rows;
  if (!impl_->matching(query, rows)) return {errSecIO, std::nullopt};
  if (rows.empty()) return {errSecItemNotFound, std::nullopt};
  // Only the oldest match is opened. If it cannot be decrypted the call fails with errSecDecode
  // and does not try the next one.
  auto plain = impl_->open(rows.front());
  if (!plain) return {errSecDecode, std::nullopt};
  return {errSecSuccess, std::move(plain)};
}

OSStatus Keychain::deleteMatching(const KeychainQuery& query) {
  platform::MutexLock lock(impl_->mutex);
  if (OSStatus s = impl_->ready(); s != errSecSuccess) return s;
  if (query.accessGroup && !impl_->entitled(*query.accessGroup)) return errSecMissingEntitlement;
  return impl_->inTransaction([&]() -> OSStatus {
    impl_->heldByTransaction();
    std::vector<Row> rows;
    if (!impl_->matching(query, rows)) return errSecIO;
    if (rows.empty()) return errSecItemNotFound;
    // Deletes every match, not just the first, without opening the values, so items that can no
    // longer be decrypted can still be removed.
    for (const Row& row : rows) {
      Use use(impl_->deleteRow);
      sqlite3_bind_int64(*use, 1, row.rowid);
      if (sqlite3_step(*use) != SQLITE_DONE) return errSecIO;
    }
    return errSecSuccess;
  });
}

}  // namespace orvale::platform
