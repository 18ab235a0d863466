// The packed tools file: its container read by outside tools (Python's
// struct, openssl enc, sha256sum, cmp), damaged files, and unpacking from
// several processes at once.

#include "run/tool_pack.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "run/native.h"
#include "run/testing_run.h"
#include "run/tool_unpack.h"
#include "toolkit/settings_store.h"
#include "workerclient/worker_client.h"

namespace kestrow::run {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::fileBytes;

using testing::Temp;
using testing::write;

void writeBytes(const fs::path& p, const Bytes& b) { write(p, std::string(b.begin(), b.end())); }

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Two families, a tutorial, a hidden file (left out) and a file inside a
// hidden folder (kept).
fs::path fixtureTools(const fs::path& at) {
  write(at / "opgd" / "tool.json", R"({"schema": "kestrow.tool/1", "id": "opgd", "name": "OPGD"})");
  write(at / "opgd" / ".DS_Store", "hidden");
  write(at / "gcf" / "tool.json", R"({"schema": "kestrow.tool/1", "id": "gcf", "name": "GCF"})");
  write(at / "gcf" / "tutorial" / "tutorial.md", "# Tutorial\n\nStep one.\n");
  write(at / "gcf" / ".resources" / "palette.csv", "a,b\n1,2\n");
  Bytes big = testing::seededBytes(5, 300000);
  writeBytes(at / "gcf" / "data.bin", big);
  return at;
}

// An archive of named entries, for names no packer would write.
Bytes archiveOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  Bytes a;
  for (const auto& [name, content] : entries) {
    for (int i = 0; i < 4; ++i) a.push_back(static_cast<std::uint8_t>(name.size() >> (8 * i)));
    a.insert(a.end(), name.begin(), name.end());
    for (int i = 0; i < 8; ++i) a.push_back(static_cast<std::uint8_t>(std::uint64_t{content.size()} >> (8 * i)));
    a.insert(a.end(), content.begin(), content.end());
  }
  return a;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ToolPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings store of this process lives in a folder of the test's own.
    static Temp config;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    toolkit::SettingsStore::standard().remove(ToolPack::keySetting);
    ::unsetenv("MORVEX_UNPACK_ROOT");
  }
  Temp tmp_;
};

TEST_F(ToolPackTest, ContainerCheckedByOutsideTools) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  Bytes file = ToolPack::pack(tools);
  fs::path dat = tmp_.path() / "kestrow.dat";
  writeBytes(dat, file);

  // python3 struct reads the header.
  std::string fields = run("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                           "m,v,a,c,iv=struct.unpack('<4sBQQ16s', d[:37]); print(m.decode(), v, a, c, iv.hex())\" " +
                           quoted(dat));
  Bytes archive = ToolPack::archive(file);
  std::uint64_t compressedLength = 0;
  for (int i = 7; i >= 0; --i) compressedLength = (compressedLength << 8) | file[13 + static_cast<std::size_t>(i)];
  const std::string iv = hex(file.data() + 21, 16);
  EXPECT_EQ(fields, "KSTP 1 " + std::to_string(archive.size()) + " " + std::to_string(compressedLength) + " " + iv + "\n");

  // openssl enc recovers the compressed archive; its digest begins with the vector.
  Bytes cipher(file.begin() + 69, file.end());
  writeBytes(tmp_.path() / "cipher", cipher);
  auto key = ToolPack::defaultKey();
  std::string digest = run("openssl enc -d -aes-256-cbc -K " + hex(key.data(), 32) + " -iv " + iv + " -in " +
                           quoted(tmp_.path() / "cipher") + " | tee " + quoted(tmp_.path() / "compressed") +
                           " | sha256sum");
  EXPECT_EQ(digest.substr(0, 32), iv);
  EXPECT_EQ(fs::file_size(tmp_.path() / "compressed"), compressedLength);

  // sha256sum of header and cipher text equals bytes 37 to 68.
  Bytes signedBytes(file.begin(), file.begin() + 37);
  signedBytes.insert(signedBytes.end(), cipher.begin(), cipher.end());
  writeBytes(tmp_.path() / "signed", signedBytes);
  EXPECT_EQ(run("sha256sum " + quoted(tmp_.path() / "signed")).substr(0, 64), hex(file.data() + 37, 32));

  // Unpacked, every file equals its source; the hidden file is left out.
  fs::path out = tmp_.path() / "out";
  fs::create_directories(out);
  ToolPack::extract(file, out);
  std::vector<std::string> want = {"gcf/.resources/palette.csv", "gcf/data.bin", "gcf/tool.json",
                                   "gcf/tutorial/tutorial.md", "opgd/tool.json"};
  std::vector<std::string> got;
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) got.push_back(e.path().lexically_relative(out).generic_string());
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  for (const auto& name : want) {
    EXPECT_EQ(std::system(("cmp -s " + quoted(tools / name) + " " + quoted(out / name)).c_str()), 0) << name;
  }
}

TEST_F(ToolPackTest, DamagedFilesWriteNothing) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  const Bytes good = ToolPack::pack(tools);
  auto resigned = [](Bytes f) {
    Bytes s(f.begin(), f.begin() + 37);
    s.insert(s.end(), f.begin() + 69, f.end());
    std::uint8_t d[32];
    kestrow_sha256(s.data(), s.size(), d);
    std::copy(d, d + 32, f.begin() + 37);
    return f;
  };
  auto edited = [&](const std::function<void(Bytes&)>& change, bool resign) {
    Bytes f = good;
    change(f);
    return resign ? resigned(f) : f;
  };
  auto setLength = [](Bytes& f, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"69 bytes", Bytes(good.begin(), good.begin() + 69)},
      {"wrong magic", edited([](Bytes& f) { f[0] = 'X'; }, true)},
      {"version 2", edited([](Bytes& f) { f[4] = 2; }, true)},
      {"flipped cipher byte", edited([](Bytes& f) { f[100] ^= 1; }, false)},
      {"flipped header byte", edited([](Bytes& f) { f[30] ^= 1; }, false)},
      {"flipped digest byte", edited([](Bytes& f) { f[40] ^= 1; }, false)},
      {"archive length 0", edited([&](Bytes& f) { setLength(f, 5, 0); }, true)},
      {"archive length one short", edited([&](Bytes& f) {
         std::uint64_t v = 0;
         for (int i = 7; i >= 0; --i) v = (v << 8) | f[5 + static_cast<std::size_t>(i)];
         setLength(f, 5, v - 1);
       }, true)},
      {"compressed length wrong", edited([&](Bytes& f) { setLength(f, 13, 12); }, true)},
      // With a valid digest: refused at once, before any buffer of that size.
      {"archive of 2^62 bytes", edited([&](Bytes& f) { setLength(f, 5, std::uint64_t{1} << 62); }, true)},
      {"archive of 2^64-1 bytes", edited([&](Bytes& f) { setLength(f, 5, ~std::uint64_t{0}); }, true)},
  };
  for (const auto& c : cases) {
    fs::path out = tmp_.path() / "out" / c.what;
    fs::create_directories(out);
    try {
      ToolPack::extract(c.file, out);
      ADD_FAILURE() << c.what;
    } catch (const ToolPackFailure& f) {
      EXPECT_EQ(f, ToolPackFailure::damaged()) << c.what;
    }
    EXPECT_TRUE(entries(out).empty()) << c.what;
  }

  // Entry names: the container is sound, the names are not; through the
  // unpacking the new folder goes again and no other root is tried.
  const char* names[] = {"/a", "a/../b", "a\\..\\b", "a//b", "a/", "..", "a\\\\b"};
  std::vector<std::string> nameCases(std::begin(names), std::end(names));
  nameCases.push_back(std::string("a\0b", 3));
  for (const auto& name : nameCases) {
    Bytes file = ToolPack::seal(archiveOf({{"ok/first.txt", "fine"}, {name, "x"}}));
    fs::path root = tmp_.path() / "root";
    fs::create_directories(root);
    ::setenv("MORVEX_UNPACK_ROOT", root.c_str(), 1);
    writeBytes(tmp_.path() / "bad.dat", file);
    try {
      ToolUnpack::start(tmp_.path() / "bad.dat");
      ADD_FAILURE() << name;
    } catch (const ToolPackFailure& f) {
      EXPECT_EQ(f, ToolPackFailure::damaged()) << name;
    }
    EXPECT_TRUE(entries(root).empty()) << name;
  }
  ::unsetenv("MORVEX_UNPACK_ROOT");
}

TEST_F(ToolPackTest, DuplicateNamesFailEveryRoot) {
  Bytes file = ToolPack::seal(archiveOf({{"a/x.txt", "1"}, {"a/x.txt", "2"}}));
  writeBytes(tmp_.path() / "dup.dat", file);
  ::setenv("XDG_CACHE_HOME", (tmp_.path() / "cache").c_str(), 1);
  ::setenv("TMPDIR", (tmp_.path() / "tmp").c_str(), 1);
  fs::create_directories(tmp_.path() / "tmp");
  auto roots = ToolUnpack::roots();
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], tmp_.path() / "cache" / "kestrow");
  EXPECT_EQ(roots[1], tmp_.path() / "tmp" / ("kestrow-tools-" + std::to_string(::getuid())));
  try {
    ToolUnpack::start(tmp_.path() / "dup.dat");
    ADD_FAILURE();
  } catch (const ToolPackFailure& f) {
    EXPECT_EQ(f.kind(), ToolPackFailure::Kind::notWritten);
    EXPECT_NE(f.text().find("/Tools/a/x.txt: File exists"), std::string::npos) << f.text();
    EXPECT_NE(f.text().find(roots[1].string()), std::string::npos) << "the last root's reason";
  }
  for (const auto& r : roots) {
    EXPECT_TRUE(entries(r).empty()) << r;
    struct stat st {};
    ASSERT_EQ(::lstat(r.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("TMPDIR");
}

TEST_F(ToolPackTest, AnUncreatableUnpackRootIsNotWritten) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  writeBytes(tmp_.path() / "kestrow.dat", ToolPack::pack(tools));
  write(tmp_.path() / "plain", "a file");
  ::setenv("MORVEX_UNPACK_ROOT", (tmp_.path() / "plain" / "root").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp_.path() / "cache").c_str(), 1);  // would work
  try {
    ToolUnpack::start(tmp_.path() / "kestrow.dat");
    ADD_FAILURE();
  } catch (const ToolPackFailure& f) {
    EXPECT_EQ(f.kind(), ToolPackFailure::Kind::notWritten);
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "cache"));
  ::unsetenv("MORVEX_UNPACK_ROOT");
  ::unsetenv("XDG_CACHE_HOME");
}

TEST_F(ToolPackTest, KeySetting) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  Bytes withDefault = ToolPack::pack(tools);
  std::string custom(64, '7');
  ASSERT_TRUE(toolkit::SettingsStore::standard().set(ToolPack::keySetting, custom));
  EXPECT_EQ(ToolPack::key(), *ToolPack::parseKey(custom));
  EXPECT_THROW(ToolPack::archive(withDefault), ToolPackFailure);
  Bytes withCustom = ToolPack::pack(tools);
  EXPECT_EQ(ToolPack::archive(withCustom), ToolPack::archive(withDefault, ToolPack::defaultKey()));
  for (const char* bad : {"", "77", "zz77777777777777777777777777777777777777777777777777777777777777"}) {
    toolkit::SettingsStore::standard().set(ToolPack::keySetting, bad);
    EXPECT_EQ(ToolPack::key(), ToolPack::defaultKey()) << bad;
  }
  toolkit::SettingsStore::standard().set(ToolPack::keySetting, 42);
  EXPECT_EQ(ToolPack::key(), ToolPack::defaultKey());
  toolkit::SettingsStore::standard().remove(ToolPack::keySetting);
}

// ---- processes -----------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int release = -1;  // closing it lets the child exit normally
  std::string folder;
};

// A child that unpacks into `root`, reports its tools folder, then waits.
Child unpackingChild(const fs::path& pack, const fs::path& root) {
  int report[2], wait[2];
  EXPECT_EQ(::pipe(report), 0);
  EXPECT_EQ(::pipe(wait), 0);
  Child c;
  c.pid = ::fork();
  if (c.pid == 0) {
    // Only its own two pipe ends: another child's release end held here would
    // keep that child waiting.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != report[1] && fd != wait[0]) ::close(fd);
    }
    ::setenv("MORVEX_UNPACK_ROOT", root.c_str(), 1);
    std::string path;
    try {
      path = ToolUnpack::start(pack).string();
    } catch (...) {
      path = "failed";
    }
    path += "\n";
    (void)!::write(report[1], path.data(), path.size());
    char x;
    (void)!::read(wait[0], &x, 1);
    std::exit(0);  // a normal exit: the exit handler removes the folder
  }
  ::close(report[1]);
  ::close(wait[0]);
  c.release = wait[1];
  std::string line;
  char ch;
  while (::read(report[0], &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(report[0]);
  c.folder = fs::path(line).parent_path().string();
  return c;
}

int finish(Child& c) {
  ::close(c.release);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  return status;
}

TEST_F(ToolPackTest, ProcessesKeepTheirOwnFolders) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  fs::path pack = tmp_.path() / "kestrow.dat";
  writeBytes(pack, ToolPack::pack(tools));
  fs::path root = tmp_.path() / "root";

  Child a = unpackingChild(pack, root), b = unpackingChild(pack, root);
  ASSERT_NE(a.folder, "");
  ASSERT_NE(a.folder, b.folder);
  EXPECT_TRUE(fs::exists(fs::path(a.folder) / "Tools" / "gcf" / "tool.json"));
  EXPECT_TRUE(fs::exists(fs::path(b.folder) / "Tools" / "opgd" / "tool.json"));
  EXPECT_EQ(fs::path(a.folder).filename().string().rfind("tools-", 0), 0u);
  // A live child's folder survives another's clean-up.
  ToolUnpack::removeLeftovers(root);
  EXPECT_TRUE(fs::exists(a.folder));
  EXPECT_TRUE(fs::exists(b.folder));
  EXPECT_EQ(finish(a), 0);
  EXPECT_EQ(finish(b), 0);
  EXPECT_FALSE(fs::exists(a.folder));
  EXPECT_FALSE(fs::exists(b.folder));

  // A killed child leaves its folder; the next unpacking removes it.
  Child k = unpackingChild(pack, root);
  ::kill(k.pid, SIGKILL);
  finish(k);
  EXPECT_TRUE(fs::exists(k.folder));
  Child next = unpackingChild(pack, root);
  EXPECT_FALSE(fs::exists(k.folder));
  EXPECT_TRUE(fs::exists(next.folder));
  finish(next);
  EXPECT_TRUE(entries(root).empty());
}

TEST_F(ToolPackTest, LocklessFoldersGoAfterAMinute) {
  fs::path root = tmp_.path() / "root";
  auto aged = [&](const std::string& name, int seconds) {
    fs::path f = root / name;
    fs::create_directories(f / "Tools");
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    EXPECT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    return f;
  };
  fs::path young = aged("tools-1a", 30), old = aged("tools-2b", 120);
  fs::path notOurs = aged("other-3c", 600);
  fs::create_directories(tmp_.path() / "elsewhere" / "keep");
  fs::create_symlink(tmp_.path() / "elsewhere", root / "tools-4d");
  ToolUnpack::removeLeftovers(root);
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(notOurs));
  EXPECT_TRUE(fs::exists(tmp_.path() / "elsewhere" / "keep")) << "a link is never followed";
}

TEST_F(ToolPackTest, TheWorkerSeesOnlyItsOwnDescriptorsAfterUnpacking) {
  fs::path tools = fixtureTools(tmp_.path() / "Tools");
  fs::path pack = tmp_.path() / "kestrow.dat";
  writeBytes(pack, ToolPack::pack(tools));
  ::setenv("MORVEX_UNPACK_ROOT", (tmp_.path() / "root").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp_.path() / "cache").c_str(), 1);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // In a child: the unpack folder and its lock stay for the process's life.
    int code = 1;
    try {
      ToolUnpack::start(pack);
      const workerclient::BridgeOptions options(1, workerclient::BridgeOptions::Mode::fast);
      auto r = workerclient::WorkerClient(MORVEXWORKER_PATH).run("__fds", "{}", {}, options);
      auto fds = r.output("fds");
      if (r.isOK() && fds) {
        auto values = std::get<workerclient::BridgeColumn::Ints>(fds->table.columns.at(0).data).values;
        code = values == std::vector<std::int32_t>{0, 1, 2, 3, 4, 5} ? 0 : 2;
      }
    } catch (...) {
      code = 3;
    }
    std::exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(entries(tmp_.path() / "root").empty());
  ::unsetenv("MORVEX_UNPACK_ROOT");
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace kestrow::run
